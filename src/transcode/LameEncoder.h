// 16-bit PCM in, MP3 out, through one LAME handle.
//
// The channel count and rate the encoder is made with are what the library
// recorded for the file; the generic transcoder replaces them with what its
// decoder really delivers (SetInputFormat) before the first Initialize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <lame/lame.h>

class LameEncoder {
public:
    // The largest Encode call: 16384 samples per channel keep every output
    // buffer within 1.3 x 16384 + 7200 = 28499 bytes, below the 32 KiB the
    // receiving side accepts in one piece.
    static constexpr int kMaxSamplesPerChannel = 16384;
    static constexpr int kFlushBufferSize = 7200;

    // Logs the assertion "_numChannels && _sampleRate" when either is 0; a
    // channel count of 0 becomes 2, a rate of 0 becomes 44100.
    LameEncoder(int channels, int sampleRate, bool vbr, int bitrate);
    ~LameEncoder();
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    // Sets the PCM layout; ignored once the handle exists.
    void SetInputFormat(int channels, int sampleRate);
    int Channels() const { return _numChannels; }
    int SampleRate() const { return _sampleRate; }

    // Makes the handle on the first call; true when it exists.
    [[nodiscard]] bool Initialize();

    // pcm holds count 16-bit samples, interleaved when there are two
    // channels. The MP3 bytes (size of them, possibly 0), or nullptr with
    // size 0 when LAME fails (size unchanged when the handle cannot be made).
    std::unique_ptr<unsigned char[]> Encode(const int16_t* pcm, int count, int& size);
    // The last frames LAME holds, in a buffer of kFlushBufferSize bytes.
    std::unique_ptr<unsigned char[]> Flush(int& size);

    // Bytes of the buffer Encode gives for this many samples per channel:
    // 1.3 x n + 7200, computed in single precision and cut.
    static size_t OutputCapacity(int samplesPerChannel);

private:
    lame_t _handle = nullptr;
    int _numChannels;
    int _sampleRate;
    bool _vbr;
    int _bitrate;
};
