// An MP3 file re-encoded to MP3 (for example at a lower constant bitrate),
// decoded by LAME's own decoder one frame at a time and encoded again with
// one LAME handle per transcoder. From the beginning, only the source's own
// audio is encoded where its LAME tag states the encoder's delay and
// padding: the samples before it (that delay and the decoder's) and the
// padding after it are dropped.
#pragma once

#include <cstdio>

#include <lame/lame.h>

#include "transcode/Mp3Input.h"
#include "transcode/MusicTranscoder.h"

class MusicTranscoderMp3 : public MusicTranscoder {
public:
    static constexpr int kOutputSize = 16384;

    // Channels, rate and bitrate recorded for the file are not used: the
    // stream gives channels and rate.
    MusicTranscoderMp3(int bitrate, const TpnFilePath& path, XFileType fileType, int startSeconds,
                       int startFraction, int channels, int sampleRate, bool vbr);
    ~MusicTranscoderMp3() override;

    [[nodiscard]] bool Open() override;
    const unsigned char* GetNextMp3Buffer(int& size) override;

    // The stream as the decoder found it (after Open).
    const mp3data_struct& StreamInfo() const { return _info; }

private:
    // Samples per channel of the next frame into _left/_right (scaled to 32
    // bits; the right channel is 0 for one channel), after what is left to
    // skip; 0 at the end.
    int mp3GetAudio();
    int mp3ReadSamples();
    // Reports a negative result of LAME's encoder.
    void logEncoderError(int result) const;

    lame_t _lame = nullptr;
    FILE* _file = nullptr;
    Mp3Decoder _decoder;
    unsigned char _output[kOutputSize];
    int _left[kMp3MaxFrameSamples];
    int _right[kMp3MaxFrameSamples];
    int16_t _left16[kMp3MaxFrameSamples];
    int16_t _right16[kMp3MaxFrameSamples];
    mp3data_struct _info{};
    // Samples per channel still to drop before the first one encoded: the
    // source's own encoder delay and the decoder's.
    int _skip = 0;
    // Samples per channel still to encode before the source's padding; -1
    // when the source does not say.
    int64_t _remaining = -1;
};
