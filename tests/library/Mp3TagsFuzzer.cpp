// libFuzzer target for the MP3 reader: the bytes as a whole file, read
// through TagLib's in-memory stream with the reader's own frame factory.
#include <cstddef>
#include <cstdint>

#include <tbytevector.h>
#include <tbytevectorstream.h>

#include "library/MediaFileParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TagLib::ByteVector bytes(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    TagLib::ByteVectorStream stream(bytes);
    XFile xfile;
    xfile.fileType = FILETYPE_MP3;
    (void)ParseMp3Stream(xfile, stream, "fuzz.mp3");
    return 0;
}
