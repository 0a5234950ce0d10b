// One buddy's connection on the serving side: made from the rendezvous the
// connection server ordered, it answers the buddy's requests stream by
// stream. Each worker thread waits for a stream the buddy opens, then reads
// one encrypted request at a time and answers it: the library delta since a
// revision, a file's bytes as one masked segment, or the file re-encoded to
// MP3 behind a segment header of unknown size (the stream's end ends it).
//
// Every worker serves one stream at a time with its own copy of the session
// key; the library database serialises their reads with the file server's
// passes. A worker that must give the connection up closes it, so the buddy
// reconnects at once instead of waiting for his streams to time out.
#pragma once

#include "foundation/Processor.h"
#include "messages/XmlMessages.h"
#include "transcode/MusicTranscoder.h"
#include "transport/SppConnection.h"

#include <functional>
#include <memory>

class LocalFileDatabase;
class PeerRendezVous;

class ServerConnectionProcessor : public Processor {
public:
    // Makes the transcoder of one request (MusicTranscoder::Create's arguments).
    using TranscoderFactory =
        std::function<std::unique_ptr<MusicTranscoder>(int bitrate, const TpnFilePath& path, XFileType fileType,
                                                       int startSeconds, int startFraction, int channels,
                                                       int sampleRate, bool vbr)>;

    static constexpr int kKeySize = 32;
    // Transcoded data of a profile request goes out in sends below this size.
    static constexpr int kSppBufferSize = 32768;

    ServerConnectionProcessor(std::unique_ptr<PeerRendezVous> rendezVous, LocalFileDatabase& database);
    // Serves a connection that is already made, with the decoded key.
    ServerConnectionProcessor(std::unique_ptr<SppConnection> connection, const unsigned char* key,
                              LocalFileDatabase& database);
    ~ServerConnectionProcessor() override;

    // Decodes the key and runs the rendezvous (when there is one).
    bool Initialize() override;
    bool Process(int threadIndex) override;
    // Also closes the connection, which ends every worker's wait.
    void Shutdown() override;

    SppConnection* Connection() { return _sppConnection.get(); }

    // Answer one file request on the stream: 0 when the answer went out
    // completely (also when it reports an error), else the failing code.
    [[nodiscard]] static int processXRequestFile(const unsigned char* key, LocalFileDatabase& database,
                                                 const XRequestFile& request, SppConnection* connection,
                                                 int streamId);
    [[nodiscard]] static int processXRequestFileTranscoded(const unsigned char* key, LocalFileDatabase& database,
                                                           const XRequestFile& request, SppConnection* connection,
                                                           int streamId,
                                                           const TranscoderFactory& transcoders = MusicTranscoder::Create);
    [[nodiscard]] static int processXRequestFileWithProfile(const unsigned char* key, LocalFileDatabase& database,
                                                            const XRequestFileWithProfile& request,
                                                            SppConnection* connection, int streamId,
                                                            const TranscoderFactory& transcoders = MusicTranscoder::Create);

    // The worker threads: at least 2, ClientStreamCount of the configuration.
    static int ThreadCount();

private:
    void connectionProcessingLoop();
    // Reads and answers requests until the stream or the connection ends;
    // the code that ended the loop.
    int serveStream(int streamId, const unsigned char* key);

    std::unique_ptr<PeerRendezVous> _peerRendezVous;
    std::unique_ptr<SppConnection> _sppConnection;
    LocalFileDatabase& _database;
    unsigned char _sessionKey[64] = {};
};
