// Any file a PCM decoder reads (AAC, protected files refused, WMA, ...)
// encoded to MP3 through LameEncoder.
#pragma once

#include "transcode/LameEncoder.h"
#include "transcode/MusicTranscoder.h"
#include "transcode/PcmDecoder.h"

class MusicTranscoderGeneric : public MusicTranscoder {
public:
    MusicTranscoderGeneric(int bitrate, const TpnFilePath& path, XFileType fileType, int startSeconds,
                           int startFraction, int channels, int sampleRate, bool vbr);

    [[nodiscard]] bool Open() override;
    const unsigned char* GetNextMp3Buffer(int& size) override;

    // The layout the encoder was set to (the decoder's, once open).
    const LameEncoder& Encoder() const { return _encoder; }

private:
    std::unique_ptr<PcmDecoder> _decoder;
    LameEncoder _encoder;
    std::unique_ptr<unsigned char[]> _output;
    // The decoder's current block and how much of it is encoded: a block is
    // encoded in slices of at most LameEncoder::kMaxSamplesPerChannel.
    const int16_t* _pcm = nullptr;
    int _pcmCount = 0;
    int _pcmDone = 0;
};
