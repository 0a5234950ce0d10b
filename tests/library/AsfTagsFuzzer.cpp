// libFuzzer target for the ASF header reader: the bytes as a block of their
// own size (so a read past them is caught), then as the start of a 64 KiB
// block, then as a whole file (the header object check first).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/AsfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AsfTags exact;
    (void)ParseAsfHeaderBlock(data, size, exact);
    std::vector<unsigned char> block(kAsfHeaderBlockSize, 0);
    std::memcpy(block.data(), data, size < block.size() ? size : block.size());
    AsfTags padded;
    (void)ParseAsfHeaderBlock(block.data(), block.size(), padded);
    if (size > 0) {
        FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        AsfTags whole;
        (void)ParseAsfHeader(file, whole);
        std::fclose(file);
    }
    return 0;
}
