// libFuzzer target for the Apple Lossless decoder over a file's bytes in
// memory: the QuickTime reader, the start point (from the last byte) and
// the first frames. Every input must end in a clean Init failure, 0 or -1,
// never a hang or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "library/ByteSource.h"
#include "transcode/PcmDecoderAlac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* complaints = std::fopen("/dev/null", "w");
    PcmDecoderAlac decoder(complaints);
    const int fraction = size > 0 ? data[size - 1] * 129 : 0;
    if (!decoder.InitFromSource(std::make_unique<MemoryByteSource>(data, size), "fuzz", fraction & 1, fraction))
        return 0;
    for (int frame = 0; frame < 16 && decoder.WaitForUpdate() == 1; ++frame) {
    }
    return 0;
}
