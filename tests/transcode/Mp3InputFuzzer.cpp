// libFuzzer target for the MP3 input scan over bytes in memory: the search
// for the first frame (ID3v2 and album-id skips, false syncs), the frame
// header test, a start point and a few decoded frames. Every input must end
// in a clean -1 or false, never a hang or a read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "transcode/Mp3Input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4)
        (void)isMp3FrameHeader(data);
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    Mp3Decoder decoder;
    mp3data_struct info{};
    if (decode_initfile(file, decoder, info) == 0) {
        int16_t left[kMp3MaxFrameSamples];
        int16_t right[kMp3MaxFrameSamples];
        // The last byte chooses a start point, as a fraction of the file.
        const int fraction = size > 0 ? data[size - 1] * 128 : 0;
        if (fraction == 0 || mp3SeekToStart(file, fraction))
            for (int frame = 0; frame < 8 && mp3DecodeFromFile(decoder, left, file, right, info) > 0; ++frame) {
            }
    }
    fclose(file);
    return 0;
}
