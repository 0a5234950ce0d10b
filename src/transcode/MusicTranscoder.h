// A shared file re-encoded to MP3 while it is sent.
//
// The serving side makes one per file request (Create), opens it once and
// pulls MP3 pieces from it until it answers no more. A transcoder belongs to
// the thread that serves the request; several run at once on different
// threads, each with its own decoder and encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "XmlEnums.h"
#include "foundation/TpnFilePath.h"

class MusicTranscoder {
public:
    // Type 5 (MP3) gives the MP3 transcoder, every other type the generic
    // one (PCM decoder and encoder). startFraction is in 1/32767 of the
    // file; channels and sampleRate are what the library recorded; bitrate
    // (kbit/s) is used when vbr is off.
    static std::unique_ptr<MusicTranscoder> Create(int bitrate, const TpnFilePath& path, XFileType fileType,
                                                   int startSeconds, int startFraction, int channels,
                                                   int sampleRate, bool vbr);

    virtual ~MusicTranscoder() = default;
    MusicTranscoder(const MusicTranscoder&) = delete;
    MusicTranscoder& operator=(const MusicTranscoder&) = delete;

    // True when decoding and encoding are ready.
    [[nodiscard]] virtual bool Open() = 0;
    // The next MP3 bytes, owned by the transcoder and valid until the next
    // call: data with size > 0; nullptr with size 0 at the end (and on every
    // later call); nullptr with size -1 after an error.
    virtual const unsigned char* GetNextMp3Buffer(int& size) = 0;

protected:
    MusicTranscoder(int bitrate, const TpnFilePath& path, XFileType fileType, int startSeconds, int startFraction,
                    int channels, int sampleRate, bool vbr)
        : _path(path), _fileType(fileType), _startSeconds(startSeconds), _startFraction(startFraction),
          _channels(channels), _sampleRate(sampleRate), _vbr(vbr), _bitrate(bitrate) {}

    TpnFilePath _path;
    XFileType _fileType;
    int _startSeconds;
    int _startFraction;
    int _channels;
    int _sampleRate;
    bool _vbr;
    int _bitrate;
    bool _finished = false;
};
