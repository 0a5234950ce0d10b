// libFuzzer target for the frame decoder: the first 24 bytes are the codec
// parameters of a configuration (the bit depth among them), the next the
// channel count (its low bit: 1 or 2), the rest one frame.
// Every input must end in a refused configuration or a frame decoded or
// refused, never a read or write outside the frame and the PCM buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "transcode/AlacFrameDecoder.h"
#include "transcode/PcmDecoderAlac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kParameters = 24;
    if (size < kParameters + 1)
        return 0;
    static FILE* complaints = std::fopen("/dev/null", "w");
    std::vector<uint8_t> configuration(kAlacConfigurationSize, 0);
    std::memcpy(configuration.data() + 24, data, kParameters);
    AlacDecoder decoder;
    decoder.channels = (data[kParameters] & 1) + 1;
    decoder.outputCapacity = PcmDecoderAlac::kCapacity;
    decoder.complaints = complaints;
    if (!alacSetDecoderInfo(configuration.data(), configuration.size(), decoder))
        return 0;
    // The frame alone on the heap, so that a read past it is caught.
    const size_t frameSize = size - kParameters - 1;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[frameSize]);
    if (frameSize > 0)
        std::memcpy(frame.get(), data + kParameters + 1, frameSize);
    std::unique_ptr<int16_t[]> pcm(new int16_t[PcmDecoderAlac::kCapacity / 2]);
    uint32_t outputSize = PcmDecoderAlac::kCapacity;
    (void)alacDecodeFrame(frame.get(), frameSize, outputSize, decoder, pcm.get());
    return 0;
}
