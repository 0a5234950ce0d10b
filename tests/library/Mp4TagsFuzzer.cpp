// libFuzzer target for the MPEG-4 reader: the atom tree, the helpers the
// transcoders share, and the tag reader for each MPEG-4 file type.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "library/ByteSource.h"
#include "library/MediaFileParser.h"
#include "library/Mp4Helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryByteSource source(data, size);
    if (const std::unique_ptr<Mp4File> file = Mp4File::Read(source)) {
        (void)IsM4aMajorBrand(file.get());
        (void)HasAlacSampleEntry(file.get());
        (void)file->Find("moov.trak.mdia.minf.stbl.stsd.enca.sinf");
    }
    for (XFileType type : {FILETYPE_M4A, FILETYPE_M4P}) {
        XFile xfile;
        xfile.fileType = type;
        (void)ParseMp4Source(xfile, source, "fuzz.m4a");
    }
    return 0;
}
