/*
 * Detects encrypted audio from a file's first bytes or its MPEG-4 atom tree. The ASF check runs
 * first, on a header block read once. Only when the block does not start with the ASF header
 * object does the code parse the source as MPEG-4 and search every atom for a protection marker.
 */
#include "transcode/ProtectedMedia.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "library/AsfReader.h"
#include "library/ByteSource.h"
#include "library/Mp4Reader.h"

namespace {

// Depth-first search: a marker at any depth, such as a "sinf" nested in a sample entry, makes the
// whole tree count as protected.
bool hasProtectedAtom(const Mp4Atom& atom) {
    switch (atom.type) {
    case mp4AtomType("drms"):
    case mp4AtomType("drmi"):
    case mp4AtomType("enca"):
    case mp4AtomType("sinf"):
        return true;
    default:
        return std::any_of(atom.children.begin(), atom.children.end(), hasProtectedAtom);
    }
}

// The start of the file, up to the ASF reader's block size.
std::vector<unsigned char> headerBlock(const ByteSource& source) {
    // A file shorter than the ASF block size yields a shorter block, so the header comparison
    // below just fails on tiny files.
    std::vector<unsigned char> block(static_cast<size_t>(std::min<uint64_t>(source.Size(), kAsfHeaderBlockSize)));
    // An unreadable start gives an empty block, which makes the ASF test fail and leaves the
    // decision to the MPEG-4 parse.
    if (!source.ReadAt(0, block.data(), block.size()))
        block.clear();
    return block;
}

} // namespace

bool isProtectedMedia(const ByteSource& source) {
    const std::vector<unsigned char> block = headerBlock(source);
    // Once the ASF header object matches, only the two encryption objects decide; such a file is
    // never also tried as MPEG-4.
    if (block.size() >= kAsfHeaderObject.size() &&
        std::memcmp(block.data(), kAsfHeaderObject.data(), kAsfHeaderObject.size()) == 0)
        return FindAsfObject(block.data(), block.size(), kAsfContentEncryptionObject) >= 0 ||
               FindAsfObject(block.data(), block.size(), kAsfExtendedContentEncryptionObject) >= 0;
    const std::unique_ptr<Mp4File> file = Mp4File::Read(source);
    // A source that does not parse as MPEG-4 counts as unprotected.
    return file && hasProtectedAtom(file->Root());
}

bool isProtectedMediaFile(const TpnFilePath& path) {
    const std::unique_ptr<FileByteSource> source = FileByteSource::Open(path);
    return source && isProtectedMedia(*source);
}
