// The Apple Lossless frame decoder: one compressed codec frame of a mono or
// stereo file of 16, 20 or 24 bits into 16-bit interleaved PCM (the top 16
// bits of each sample).
//
// Set up once per file from the codec configuration (alacSetDecoderInfo),
// then called once per frame (alacDecodeFrame); no allocation per frame.
// Frames are adaptive Rice coded residuals through an adaptive FIR
// predictor, mid/side de-interlaced for stereo, with the wasted low bits
// of each sample stored apart, or stored raw. Anything else the format
// allows (other depths, other predictors, more channels) is refused with a
// line on the complaints stream, as is every frame whose bits do not fit
// its own sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct AlacDecoder {
    // Set by the caller before alacSetDecoderInfo, from the sample
    // description: channels, and the size of the PCM buffer frames are
    // decoded into.
    int channels = 0;
    uint32_t outputCapacity = 0;
    // Bytes of one 16-bit PCM frame (all channels), set by alacSetDecoderInfo.
    uint32_t bytesPerFrame = 0;
    FILE* complaints = stderr;

    // Codec parameters, from byte 24 of the codec configuration.
    uint32_t frameLength = 0; // samples per channel of a full frame
    uint8_t compatibleVersion = 0;
    uint8_t bitDepth = 0;
    uint8_t riceHistoryMultiplier = 0;
    uint8_t riceInitialHistory = 0;
    uint8_t riceKLimit = 0;
    uint8_t numChannels = 0;
    uint16_t maxRun = 0;
    uint32_t maxFrameBytes = 0;
    uint32_t averageBitRate = 0;
    uint32_t sampleRate = 0;

    std::vector<int32_t> residualsA;
    std::vector<int32_t> residualsB;
    std::vector<int32_t> samplesA;
    std::vector<int32_t> samplesB;
    // The wasted low bits of each sample of channels A and B.
    std::vector<uint32_t> wastedA;
    std::vector<uint32_t> wastedB;
};

// Bytes of the codec configuration the decoder reads.
constexpr size_t kAlacConfigurationSize = 48;

// Copies the parameters and allocates the working arrays. False (nothing
// allocated) for a configuration shorter than 48 bytes, channels other
// than 1 or 2, a k limit above 31, or a frame length outside 1 ...
// outputCapacity / bytesPerFrame.
[[nodiscard]] bool alacSetDecoderInfo(const uint8_t* configuration, size_t size, AlacDecoder& decoder);

// Decodes one frame of `size` bytes into `output`, whose capacity in bytes
// outputSize gives; outputSize becomes the PCM bytes of the frame.
// 0, or -1 for a frame that cannot be decoded (output then undefined).
[[nodiscard]] int alacDecodeFrame(const uint8_t* input, size_t size, uint32_t& outputSize, AlacDecoder& decoder,
                                  int16_t* output);
