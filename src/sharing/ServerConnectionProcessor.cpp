/*
 * Serves one buddy's requests over an Spp connection. The connection is either made through a
 * rendezvous at Initialize, with the session key decoded from hex, or passed in ready with its
 * key. Every thread's Process runs connectionProcessingLoop. It takes new streams one at a time
 * and, through serveStream, answers requests on each until that stream ends. A database request
 * gets the encrypted delta back. A file request gets an encrypted XResponseFile and then the
 * masked file bytes, sent either raw from a byte offset or through a transcoder. A result other
 * than 0 or kStreamClosed closes the whole connection.
 */
#include "sharing/ServerConnectionProcessor.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "library/LocalFileDatabase.h"
#include "messages/TpnXml.h"
#include "rendezvous/PeerRendezVous.h"
#include "sharing/SessionKeyText.h"
#include "transcode/MusicTranscoder.h"
#include "transport/SppUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Results of one answer.
constexpr int kFailedStep = 10;
// Returned when the transcoder cannot be made or opened. Its value equals kStreamClosed, so the
// loop keeps the connection after it.
constexpr int kCannotOpen = 30;
// Returned by serveStream when a buffer parses as none of the three request types; the loop then
// closes the connection.
constexpr int kBadRequest = 70;
// With 0, the only stream results after which connectionProcessingLoop keeps the connection and
// waits for another stream.
constexpr int kStreamClosed = 30;

// The buffer holds 96 bytes; snprintf cuts a longer prefix short instead of overflowing it.
std::string prefixFor(const char* name, int streamId)
{
    char text[96];
    std::snprintf(text, sizeof text, "PeerServer::%s(sid=%d): ", name, streamId);
    return text;
}

// Closes a descriptor when the answer ends, whichever way.
class FileHandle {
public:
    // -1 means no descriptor; Reset and Close release the held one first, so a descriptor is never
    // closed twice or leaked on early returns.
    explicit FileHandle(int fd = -1) : _fd(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return _fd; }
    void Reset(int fd)
    {
        Close();
        _fd = fd;
    }
    void Close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

// The encrypted answer as one sized buffer; 0 or the failing code.
int sendResponse(const unsigned char* key, const XResponseFile& response, SppConnection* connection, int streamId,
                 const std::string& prefix)
{
    // When serialization fails, kFailedStep is returned before anything is written to the stream.
    XmlBuffer buffer;
    if (!TpnXml::SerializeAndEncryptToBuffer(response, key, buffer)) {
        TPN_LOG(TPN_ERROR, "%sFileRequest serialization error", prefix.c_str());
        return kFailedStep;
    }
    // Owns the serialized bytes from here on, so they are released on both the failing and the
    // successful write.
    std::unique_ptr<unsigned char[]> owned(buffer.data);
    // A write failure passes the Spp error through unchanged, and the caller then stops answering.
    int result = SppUtils::WriteSizedBuffer(connection, streamId, buffer.data, buffer.size);
    if (result != 0) {
        TPN_LOG(TPN_ERROR, "%sFAILED to write initial file chunk (header-like) with error %d", prefix.c_str(),
                result);
        return result;
    }
    TPN_LOG(TPN_INFO, "%sSending ResponseFile of size %d", prefix.c_str(), static_cast<int>(buffer.size));
    return 0;
}

// The library's row of a requested file, proved readable: sets the
// answer's error 10 or 30 when it is not.
struct RequestedFile {
    // fileType, channels and sampleRate are handed to the transcoder, which needs them because it
    // reads the file by path.
    TpnFilePath path;
    int fileType = 0;
    int channels = 0;
    int sampleRate = 0;
};

// The descriptor only proves the file can be opened and is closed when probe goes out of scope.
// The transcoder reopens the file from file.path. A failed lookup leaves the error at
// INVALID_FILE_ID and skips the open. openPrefix lets a caller log the open failure under a name
// other than its own.
void findReadableFile(LocalFileDatabase& database, unsigned int fileId, const std::string& prefix,
                      const std::string& openPrefix, RequestedFile& file, XResponseFile& response)
{
    if (!database.GetFilePathById(fileId, file.path, &file.fileType, &file.channels, &file.sampleRate)) {
        TPN_LOG(TPN_ERROR, "%sFail to open request file with id %d", prefix.c_str(), static_cast<int>(fileId));
        response.error = XRESPONSE_FILE_ERROR_INVALID_FILE_ID;
        return;
    }
    std::string native = file.path.ToNative();
    TPN_LOG(TPN_INFO, "%sReceive request for <%s>", prefix.c_str(), native.c_str());
    FileHandle probe(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    if (probe.Get() < 0) {
        TPN_LOG(TPN_ERROR, "%sFail to open request file at <%s>", openPrefix.c_str(), native.c_str());
        response.error = XRESPONSE_FILE_ERROR_CANNOT_OPEN;
    }
}

// Answers start as OK. Sizes and offsets are filled in later by the path taken, and only when no
// error has been set.
XResponseFile answerFor(unsigned int requestId, unsigned int fileId, bool transcoded)
{
    XResponseFile response;
    response.requestId = requestId;
    response.fileId = fileId;
    response.error = XRESPONSE_FILE_ERROR_OK;
    response.transcoded = transcoded;
    return response;
}

// Masks `size` bytes at the running offset and sends them on the stream.
int sendMasked(const unsigned char* key, SppConnection* connection, int streamId, unsigned char* data, int size,
               uint32_t& sent, const std::string& prefix)
{
    // The mask runs from the offset `sent`, so consecutive sends continue the same key stream. The
    // bytes are changed in place.
    XorWithSessionKey(data, sent, key, static_cast<uint32_t>(size));
    int result = connection->Send(streamId, data, size);
    if (result != 0) {
        TPN_LOG(TPN_ERROR, "%sSPP::send( buffer ) failed with error %d", prefix.c_str(), result);
        return result;
    }
    // sent advances only after a successful send, so after a failure it counts only the bytes that
    // went out.
    sent += static_cast<uint32_t>(size);
    return 0;
}

// Transcoded bytes of a typed request go out as the transcoder delivers
// them; those of a profile request are gathered into sends below the Spp
// buffer size (a larger transcoder buffer is split rather than refused).
class TranscodedSender {
public:
    // gather is false for typed requests and true for profile requests; prefix is kept by
    // reference and must outlive the sender.
    TranscodedSender(const unsigned char* key, SppConnection* connection, int streamId, bool gather,
                     const std::string& prefix)
        : _key(key), _connection(connection), _streamId(streamId), _gather(gather), _prefix(prefix)
    {
    }

    int Add(const unsigned char* data, int size)
    {
        // The transcoder's buffer is const and masking works in place, so ungathered data is
        // copied before it is masked and sent.
        if (!_gather) {
            std::string copy(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
            return sendMasked(_key, _connection, _streamId, reinterpret_cast<unsigned char*>(copy.data()), size,
                              _sent, _prefix);
        }
        int position = 0;
        while (position < size) {
            int rest = size - position;
            // Flushes first whenever the new bytes would bring the buffer to kSppBufferSize. An
            // empty buffer is never flushed here.
            if (_gathered > 0 && _gathered + rest >= ServerConnectionProcessor::kSppBufferSize) {
                if (int result = Flush(); result != 0)
                    return result;
            }
            // Each send therefore carries at most kSppBufferSize - 1 bytes. Example with a buffer
            // size of 8, empty, and 10 bytes arriving: take min(10, 7) = 7. On the next turn, 7 +
            // 3 >= 8 flushes, then 3 more are taken.
            int take = std::min(rest, ServerConnectionProcessor::kSppBufferSize - 1 - _gathered);
            std::memcpy(_buffer + _gathered, data + position, static_cast<size_t>(take));
            _gathered += take;
            position += take;
        }
        return 0;
    }

    // Clears the count even when the send fails. The error is returned and the caller stops
    // sending.
    int Flush()
    {
        if (_gathered == 0)
            return 0;
        int result = sendMasked(_key, _connection, _streamId, _buffer, _gathered, _sent, _prefix);
        _gathered = 0;
        return result;
    }

    uint32_t Sent() const { return _sent; }

private:
    const unsigned char* _key;
    SppConnection* _connection;
    int _streamId;
    bool _gather;
    // A reference, not a copy: the sender must not outlive the caller's prefix string.
    const std::string& _prefix;
    // The gathering buffer lives inside the sender object, which sendTranscodedFile keeps on its
    // stack.
    unsigned char _buffer[ServerConnectionProcessor::kSppBufferSize];
    int _gathered = 0;
    uint32_t _sent = 0;
};

// bitrate and vbr go to the transcoder, gather picks the TranscodedSender mode, and the offsets
// are echoed in the answer and handed to the transcoder.
struct TranscodeSettings {
    int bitrate;
    bool vbr;
    bool gather;
    unsigned int offsetInSeconds;
    unsigned int offsetInBytes;
};

// The common part of both transcoded answers, from the answer on.
int sendTranscodedFile(const unsigned char* key, SppConnection* connection, int streamId,
                       const RequestedFile& file, XResponseFile& response, const TranscodeSettings& settings,
                       const ServerConnectionProcessor::TranscoderFactory& transcoders, const std::string& prefix)
{
    // Transcoded output has no size known in advance, so fileSize and length go out as 0 and isEof
    // as false. An answer that carries an error keeps its defaults.
    if (response.error == XRESPONSE_FILE_ERROR_OK) {
        response.offsetInSeconds = settings.offsetInSeconds;
        response.offsetInBytes = settings.offsetInBytes;
        response.fileSize = 0;
        response.length = 0;
        response.isEof = false;
    }
    if (int result = sendResponse(key, response, connection, streamId, prefix); result != 0)
        return result;
    // An error answer ends the request with result 0, so the stream stays open for the buddy's
    // next request.
    if (response.error != XRESPONSE_FILE_ERROR_OK)
        return 0;

    // The data that follows is announced with UNKNOWN_SEGMENT_SIZE at offset 0 rather than a
    // length.
    if (int result = SppUtils::WriteSizeAndOffset(connection, streamId, SppUtils::UNKNOWN_SEGMENT_SIZE, 0);
        result != 0) {
        TPN_LOG(TPN_ERROR, "SppUtils::WriteSizedBufferFromFileDescriptor(sid=%d): FAILED to write block size with error %d",
                streamId, result);
        return result;
    }
    std::unique_ptr<MusicTranscoder> transcoder = transcoders(
        settings.bitrate, file.path, static_cast<XFileType>(file.fileType), static_cast<int>(settings.offsetInSeconds),
        static_cast<int>(settings.offsetInBytes), file.channels, file.sampleRate, settings.vbr);
    // A failed transcoder closes the stream here. The result kCannotOpen equals kStreamClosed, so
    // the connection is kept.
    if (!transcoder || !transcoder->Open()) {
        TPN_LOG(TPN_ERROR, "%sCould not initialize Stream Encoder", prefix.c_str());
        (void)connection->CloseStream(streamId, false);
        return kCannotOpen;
    }
    TranscodedSender sender(key, connection, streamId, settings.gather, prefix);
    for (;;) {
        int size = 0;
        const unsigned char* data = transcoder->GetNextMp3Buffer(size);
        if (data == nullptr) {
            // A null buffer with size -1 is a conversion failure. Any other null buffer means the
            // transcoder has no more data.
            if (size == -1) {
                TPN_LOG(TPN_ERROR, "%sStream conversion failed for file %s", prefix.c_str(),
                        file.path.ToNative().c_str());
                return kFailedStep;
            }
            break;
        }
        if (int result = sender.Add(data, size); result != 0)
            return result;
    }
    // Bytes still gathered must go out before the stream is closed, or the end of the file would
    // be lost.
    if (int result = sender.Flush(); result != 0)
        return result;
    (void)connection->CloseStream(streamId, false);
    TPN_LOG(TPN_INFO, "%sfinish sending file data at offset %d seconds with length of %d", prefix.c_str(),
            static_cast<int>(settings.offsetInSeconds), static_cast<int>(sender.Sent()));
    return 0;
}

} // namespace

// The session key is filled in later by Initialize, from the rendezvous.
ServerConnectionProcessor::ServerConnectionProcessor(std::unique_ptr<PeerRendezVous> rendezVous,
                                                     LocalFileDatabase& database)
    : Processor(ThreadCount()), _peerRendezVous(std::move(rendezVous)), _database(database)
{
}

// Copies kKeySize bytes, so the caller's key buffer need not outlive this object.
ServerConnectionProcessor::ServerConnectionProcessor(std::unique_ptr<SppConnection> connection,
                                                     const unsigned char* key, LocalFileDatabase& database)
    : Processor(ThreadCount()), _sppConnection(std::move(connection)), _database(database)
{
    std::memcpy(_sessionKey, key, kKeySize);
}

ServerConnectionProcessor::~ServerConnectionProcessor()
{
    _sppConnection.reset();
    _peerRendezVous.reset();
}

// Example: a configured count of 1 gives 2 threads. Without a configuration the count is 3.
int ServerConnectionProcessor::ThreadCount()
{
    int configured = TheConfig != nullptr ? TheConfig->XmlDefaults().InternalConfig.ClientStreamCount : 3;
    return std::max(configured, 2);
}

bool ServerConnectionProcessor::Initialize()
{
    // Repeated calls do not redo the rendezvous.
    if (IsInitialized())
        return true;
    if (_peerRendezVous) {
        TPN_ASSERT(_peerRendezVous->IsMyRoleServer());
        // The decoded key must fill all kKeySize bytes; a shorter or invalid hex key fails
        // initialization.
        if (hexToSessionKey(_peerRendezVous->GetSessionKey().c_str(), _sessionKey) != kKeySize) {
            TPN_LOG(TPN_ERROR, "ServerConnectionProcessor::Initialize(): FAILED TO DECODE SESSION KEY");
            return false;
        }
        SppConnection* made = nullptr;
        int result = _peerRendezVous->ConnectToPeer(&made);
        // Owns whatever ConnectToPeer produced even when it reports an error, so that connection
        // is released on the failure return.
        std::unique_ptr<SppConnection> connection(made);
        if (result != 0) {
            TPN_LOG(TPN_ERROR, "ServerConnectionProcessor::Initialize(): rdv failed with error %d", result);
            return false;
        }
        _sppConnection = std::move(connection);
    }
    // Holds both for the rendezvous route and when a null connection was passed to the other
    // constructor.
    if (!_sppConnection)
        return false;
    // Processor::Initialize runs only once a connection exists, so the threads never start without
    // one.
    return Processor::Initialize();
}

bool ServerConnectionProcessor::Process(int threadIndex)
{
    TPN_ASSERT(IsInitialized());
    // Returns only when shutdown is requested or the connection closes or is renewed; the log line
    // marks the end of the thread.
    connectionProcessingLoop();
    TPN_LOG(TPN_ERROR, "ServerConnectionProcessor::Process(): returning for thread index %d", threadIndex);
    return true;
}

void ServerConnectionProcessor::Shutdown()
{
    // Sets the shutdown flag first, then closes the connection. The loops stop on either
    // condition.
    Processor::Shutdown();
    if (_sppConnection)
        (void)_sppConnection->CloseConnection(true);
}

void ServerConnectionProcessor::connectionProcessingLoop()
{
    TPN_ASSERT(_sppConnection.get() != NULL);
    if (!_sppConnection)
        return;
    TPN_LOG(TPN_INFO, "ServerConnectionProcessor::connectionProcessingLoop(): Got a good connection");
    while (!MustShutdown() && !_sppConnection->IsClosed()) {
        int streamId = -1;
        // The wait is bounded at 500, so the shutdown flag and the connection state are checked
        // again even when no stream arrives.
        if (_sppConnection->WaitForNewStream(&streamId, 500) != 0 || streamId < 0)
            continue;
        TPN_LOG(TPN_INFO, "ServerConnectionProcessor::connectionProcessingLoop(sid=%d): Got new stream %d", streamId,
                streamId);
        TPN_LOG(TPN_INFO, "ServerConnectionProcessor::readSessionKey: Using server provided key");
        unsigned char key[kKeySize];
        // Each stream works on its own copy of the session key.
        std::memcpy(key, _sessionKey, kKeySize);
        TPN_LOG(TPN_INFO, "ServerConnectionProcessor::connectionProcessingLoop(sid=%d): read session key - starting stream loop",
                streamId);
        int code = serveStream(streamId, key);
        TPN_LOG(TPN_INFO,
                "ServerConnectionProcessor::connectionProcessingLoop(sid=%d): closing stream before stream or connection renewal",
                streamId);
        (void)_sppConnection->CloseStream(streamId, true);
        // Example: code 70 from an unreadable request closes the connection, while 0 or 30 leaves
        // it open for the next stream.
        if (_sppConnection->IsClosed() || (code != 0 && code != kStreamClosed)) {
            TPN_LOG(TPN_ERROR, "ServerConnectionProcessor::connectionProcessingLoop: returning for connection renewal");
            // The buddy's other streams would otherwise wait for answers
            // until they time out: closing makes him reconnect at once.
            (void)_sppConnection->CloseConnection(true);
            return;
        }
        TPN_LOG(TPN_WARNING, "ServerConnectionProcessor::connectionProcessingLoop: renewing stream");
    }
}

int ServerConnectionProcessor::serveStream(int streamId, const unsigned char* key)
{
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "ServerConnectionProcessor::connectionProcessingLoop(sid=%d): ", streamId);
    // One byte longer than the largest sized buffer, to leave room for the zero written after the
    // data.
    unsigned char buffer[SppUtils::MAX_FIXED_SIZED_BUFFER + 1];
    while (!MustShutdown() && !_sppConnection->IsClosed() && _sppConnection->IsStreamOpen(streamId)) {
        TPN_LOG(TPN_INFO, "%sWaiting on receive request on stream... ", prefix);
        int length = 0;
        int result = SppUtils::ReadSizedBuffer(_sppConnection.get(), streamId, buffer, &length);
        if (result != 0) {
            TPN_LOG(TPN_ERROR, "%sFAILED to read sized buffer with error %d", prefix, result);
            return result;
        }
        // An empty buffer ends this stream with 0. The caller closes the stream and keeps the
        // connection.
        if (length == 0) {
            TPN_LOG(TPN_ERROR, "%sInvalid or empty buffer", prefix);
            return 0;
        }
        buffer[length] = 0;
        const uint32_t size = static_cast<uint32_t>(length);

        XRequestDatabase* database = nullptr;
        XRequestFile* file = nullptr;
        XRequestFileWithProfile* profile = nullptr;
        // The same bytes are tried as a database request, then as a file request, then as a
        // profile request. The first one that decrypts and parses is served.
        if (TpnXml::DecryptAndParseFromBuffer(buffer, size, key, &database)) {
            std::unique_ptr<XRequestDatabase> request(database);
            TPN_LOG(TPN_INFO, "%sReceive RequestDatabase from revision %d", prefix,
                    static_cast<int>(request->fromRevision));
            XmlBuffer delta;
            // Returns kFailedStep when the delta cannot be built. Nothing is written, and the loop
            // then closes the connection.
            if (!_database.ProvideDelta(key, delta, request->fromRevision))
                return kFailedStep;
            std::unique_ptr<unsigned char[]> owned(delta.data);
            result = SppUtils::WriteSizedBuffer(_sppConnection.get(), streamId, delta.data, delta.size);
            if (result != 0) {
                TPN_LOG(TPN_ERROR, "%sFAILED to write sized buffer of xfilesetdelta with error %d", prefix, result);
                return result;
            }
        } else if (TpnXml::DecryptAndParseFromBuffer(buffer, size, key, &file)) {
            std::unique_ptr<XRequestFile> request(file);
            TPN_LOG(TPN_INFO, "%sReceive RequestFile", prefix);
            ClientEventSink::AddToCounter(ClientEventSink::kServedFileRequests, 1);
            // The counter is bumped once before the request is served; the scoped counter holds
            // its own effect for the length of this block.
            ScopedEventCounter served(ClientEventSink::kServedFileRequests);
            // These three request types are transcoded; every other type is sent as the stored
            // file bytes.
            bool transcoded = request->requestType == XREQUEST_TYPE_ITUNES ||
                              request->requestType == XREQUEST_TYPE_WINAMP ||
                              request->requestType == XREQUEST_TYPE_EDGE64K;
            result = transcoded
                         ? processXRequestFileTranscoded(key, _database, *request, _sppConnection.get(), streamId)
                         : processXRequestFile(key, _database, *request, _sppConnection.get(), streamId);
            if (result != 0) {
                TPN_LOG(TPN_ERROR, "%sprocessXRequestFile() returned error %d", prefix, result);
                return result;
            }
            TPN_LOG(TPN_INFO, "%sprocessXRequestFile() returned successfully", prefix);
        } else if (TpnXml::DecryptAndParseFromBuffer(buffer, size, key, &profile)) {
            std::unique_ptr<XRequestFileWithProfile> request(profile);
            ClientEventSink::AddToCounter(ClientEventSink::kServedFileRequests, 1);
            ScopedEventCounter served(ClientEventSink::kServedFileRequests);
            // Profile requests are always transcoded, with the bit rate and VBR flag the buddy
            // asked for.
            result = processXRequestFileWithProfile(key, _database, *request, _sppConnection.get(), streamId);
            if (result != 0) {
                TPN_LOG(TPN_ERROR, "%sprocessXRequestFileWithProfile() returned error %d", prefix, result);
                return result;
            }
            TPN_LOG(TPN_INFO, "%sprocessXRequestFileWithProfile() returned successfully", prefix);
        } else {
            TPN_LOG(TPN_ERROR, "%sUnexpected message . CHECK NETWORK KEY!!!", prefix);
            return kBadRequest;
        }
    }
    return 0;
}

int ServerConnectionProcessor::processXRequestFile(const unsigned char* key, LocalFileDatabase& database,
                                                   const XRequestFile& request, SppConnection* connection,
                                                   int streamId)
{
    const std::string prefix = prefixFor("processXRequestFile", streamId);
    XResponseFile response = answerFor(request.requestId, request.fileId, false);
    TpnFilePath path;
    FileHandle file;
    // Each failure path sets its error and leaves the handle closed, which the checks after the
    // answer rely on.
    if (!database.GetFilePathById(request.fileId, path)) {
        TPN_LOG(TPN_ERROR, "%sFail to open request file with id %d", prefix.c_str(), static_cast<int>(request.fileId));
        response.error = XRESPONSE_FILE_ERROR_INVALID_FILE_ID;
    } else {
        std::string native = path.ToNative();
        TPN_LOG(TPN_INFO, "%sReceive request for <%s>", prefix.c_str(), native.c_str());
        file.Reset(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) {
            TPN_LOG(TPN_ERROR, "%sFail to open request file at <%s>", prefix.c_str(), native.c_str());
            response.error = XRESPONSE_FILE_ERROR_CANNOT_OPEN;
            file.Close();
        } else if (static_cast<uint64_t>(request.offsetInBytes) > static_cast<uint64_t>(status.st_size)) {
            response.error = XRESPONSE_FILE_ERROR_INVALID_OFFSET;
            file.Close();
        } else {
            // Raw files are addressed by bytes only, so the answer's seconds offset is always 0.
            TPN_ASSERT(request.offsetInSeconds == 0);
            response.fileSize = static_cast<unsigned int>(status.st_size);
            response.offsetInSeconds = 0;
            response.offsetInBytes = request.offsetInBytes;
            response.length = response.fileSize - request.offsetInBytes;
            // isEof is true because the answer covers everything from the offset to the end of the
            // file.
            response.isEof = true;
        }
    }
    if (int result = sendResponse(key, response, connection, streamId, prefix); result != 0)
        return result;
    if (response.error != XRESPONSE_FILE_ERROR_OK) {
        TPN_ASSERT(file.Get() < 0);
        return 0;
    }
    TPN_ASSERT(file.Get() >= 0);
    uint32_t written = 0;
    // Sends length bytes starting at offsetInBytes, masked with the session key; written reports
    // how many went out.
    int result = SppUtils::WriteSizedBufferFromFileDescriptor(connection, streamId, file.Get(), key,
                                                              response.offsetInBytes, response.length, &written);
    if (result != 0) {
        TPN_LOG(TPN_ERROR, "%sFAILED to copy file segment with error %d", prefix.c_str(), result);
        return result;
    }
    TPN_LOG(TPN_INFO, "%sfinish sending file data at byte offset %d with length of %d", prefix.c_str(),
            static_cast<int>(response.offsetInBytes), static_cast<int>(written));
    return 0;
}

int ServerConnectionProcessor::processXRequestFileTranscoded(const unsigned char* key, LocalFileDatabase& database,
                                                             const XRequestFile& request, SppConnection* connection,
                                                             int streamId, const TranscoderFactory& transcoders)
{
    const std::string prefix = prefixFor("processXRequestFile", streamId);
    XResponseFile response = answerFor(request.requestId, request.fileId, true);
    RequestedFile file;
    findReadableFile(database, request.fileId, prefix, prefix, file, response);
    TranscodeSettings settings{};
    // Winamp requests get 128, Edge64k requests get 64, and iTunes requests get 0 together with
    // VBR.
    settings.bitrate = request.requestType == XREQUEST_TYPE_WINAMP    ? 128
                       : request.requestType == XREQUEST_TYPE_EDGE64K ? 64
                                                                      : 0;
    settings.vbr = request.requestType == XREQUEST_TYPE_ITUNES;
    // Typed requests send each transcoder buffer as it comes, without gathering.
    settings.gather = false;
    settings.offsetInSeconds = request.offsetInSeconds;
    settings.offsetInBytes = request.offsetInBytes;
    return sendTranscodedFile(key, connection, streamId, file, response, settings, transcoders, prefix);
}

int ServerConnectionProcessor::processXRequestFileWithProfile(const unsigned char* key, LocalFileDatabase& database,
                                                              const XRequestFileWithProfile& request,
                                                              SppConnection* connection, int streamId,
                                                              const TranscoderFactory& transcoders)
{
    const std::string prefix = prefixFor("processXRequestFileWithProfile", streamId);
    XResponseFile response = answerFor(request.requestId, request.fileId, true);
    RequestedFile file;
    // A failed open is logged under the processXRequestFile name; other log lines use this
    // method's own prefix.
    findReadableFile(database, request.fileId, prefix, prefixFor("processXRequestFile", streamId), file, response);
    TranscodeSettings settings{};
    settings.bitrate = static_cast<int>(request.profile.requestedBitRate);
    settings.vbr = request.profile.vbrSupported;
    // Gathers the output into sends below the Spp buffer size.
    settings.gather = true;
    settings.offsetInSeconds = request.offsetInSeconds;
    settings.offsetInBytes = request.offsetInBytes;
    return sendTranscodedFile(key, connection, streamId, file, response, settings, transcoders, prefix);
}
