/*
 * Builds the atom tree of an MPEG-4 file from a ByteSource. Read gives the whole file a root and
 * calls ReadChildren. ReadChildren parses consecutive atom headers within a parent and calls
 * Descend on each one. Descend decides from the atom type where its children begin, and recurses
 * into ReadChildren or keeps the atom as a leaf. Find and Children walk the finished tree, and
 * ReadData copies an atom's data on demand. _atomCount is shared by the whole walk, so the
 * kMaxAtoms limit applies to the tree as a whole.
 */
#include "library/Mp4Reader.h"

#include "library/ByteFields.h"

namespace {

constexpr uint64_t kAtomHeaderSize = 8;
constexpr uint64_t kLargeAtomHeaderSize = 16;
constexpr uint64_t kUuidSize = 16;
constexpr uint64_t kFullBoxFieldsSize = 4; // version and flags

// The fixed fields ahead of a sample entry's own atoms.
constexpr uint64_t kAudioEntryFieldsSize = 28;
// They are added to the 28 fixed bytes according to the version at byte 8 of the entry.
constexpr uint64_t kAudioEntryV1Extra = 16; // QuickTime sound description version 1
constexpr uint64_t kAudioEntryV2Extra = 36; // and version 2
// The fixed fields of a visual sample entry ahead of its atoms.
constexpr uint64_t kVisualEntryFieldsSize = 78;

// Atoms whose children start directly after the header.
bool isPlainContainer(uint32_t type) {
    switch (type) {
    case mp4AtomType("moov"):
    case mp4AtomType("trak"):
    case mp4AtomType("mdia"):
    case mp4AtomType("minf"):
    case mp4AtomType("stbl"):
    case mp4AtomType("udta"):
    case mp4AtomType("edts"):
    case mp4AtomType("dinf"):
    case mp4AtomType("ilst"):
    case mp4AtomType("sinf"):
    case mp4AtomType("schi"):
        return true;
    default:
        return false;
    }
}

bool isVisualSampleEntry(uint32_t type) {
    return type == mp4AtomType("mp4v") || type == mp4AtomType("avc1") || type == mp4AtomType("encv") ||
           type == mp4AtomType("drmi");
}

} // namespace

bool IsMp4AudioSampleEntry(uint32_t type) {
    return type == mp4AtomType("mp4a") || type == mp4AtomType("alac") || type == mp4AtomType("enca") ||
           type == mp4AtomType("drms");
}

std::unique_ptr<Mp4File> Mp4File::Read(const ByteSource& source) {
    std::unique_ptr<Mp4File> file(new Mp4File(source));
    // The root's offset is 0, so its End() is the file size and the top-level atoms may fill the
    // whole file.
    file->_root.size = source.Size();
    // The tree is refused when any atom fails, or when the file yields no atom at all.
    if (!file->ReadChildren(file->_root, 0, 0, true) || file->_root.children.empty())
        return nullptr;
    return file;
}

bool Mp4File::ReadChildren(Mp4Atom& parent, uint64_t from, int depth, bool topLevel) {
    const uint64_t end = parent.End();
    uint64_t cursor = from;
    // Fewer bytes than a header at the end of a container are padding
    // (QuickTime ends some lists with a 32-bit zero).
    while (cursor < end && end - cursor >= kAtomHeaderSize) {
        unsigned char header[kLargeAtomHeaderSize];
        if (!_source.ReadAt(cursor, header, kAtomHeaderSize))
            return false;
        Mp4Atom atom;
        atom.type = readBigEndian32(header + 4);
        atom.offset = cursor;
        uint64_t headerSize = kAtomHeaderSize;
        const uint32_t size32 = readBigEndian32(header);
        // A 32-bit size of 1 means that a 64-bit size follows the type, making the header 16
        // bytes.
        if (size32 == 1) {
            if (end - cursor < kLargeAtomHeaderSize || !_source.ReadAt(cursor + 8, header + 8, 8))
                return false;
            atom.size = readBigEndian64(header + 8);
            headerSize = kLargeAtomHeaderSize;
        } else if (size32 == 0) {
            atom.size = end - cursor; // runs to the end of its container
        } else {
            atom.size = size32;
        }
        if (atom.size < headerSize)
            return false;
        // Only a top-level atom is cut to fit. For example, an "mdat" claiming 10 MB in a 6 MB
        // download runs to the file's end, and the loop then stops.
        if (atom.size > end - cursor) {
            if (!topLevel)
                return false;
            atom.size = end - cursor;
        }
        // A "uuid" atom carries a 16-byte extended type, so its data starts after 24 or 32 bytes.
        if (atom.type == mp4AtomType("uuid"))
            headerSize += kUuidSize;
        if (headerSize > atom.size || ++_atomCount > kMaxAtoms)
            return false;
        atom.dataOffset = cursor + headerSize;
        // Children are read into the local atom before it is moved into the parent, so a failure
        // deep down fails every level.
        if (!Descend(atom, parent.type, depth + 1))
            return false;
        cursor += atom.size;
        parent.children.push_back(std::move(atom));
    }
    return true;
}

bool Mp4File::Descend(Mp4Atom& atom, uint32_t parentType, int depth) {
    uint64_t childrenFrom = atom.dataOffset;
    // Children of "ilst" are metadata items, whose "data" atoms follow their headers.
    if (isPlainContainer(atom.type) || parentType == mp4AtomType("ilst")) {
        // the children follow the header (a metadata item holds its data atoms)
    } else if (atom.type == mp4AtomType("meta")) {
        // A full box in MPEG-4 files, a plain container in QuickTime ones:
        // the latter starts directly with its handler atom.
        unsigned char probe[8];
        // Bytes 4 to 7 are where a child atom's type would be. Seeing "hdlr" there shows that no
        // version and flags precede it.
        if (atom.DataSize() >= 8 && _source.ReadAt(atom.dataOffset, probe, 8) &&
            readBigEndian32(probe + 4) == mp4AtomType("hdlr"))
            childrenFrom = atom.dataOffset;
        else
            childrenFrom = atom.dataOffset + kFullBoxFieldsSize;
    } else if (atom.type == mp4AtomType("stsd")) {
        // The first entry follows the 4 bytes of version and flags and the 4-byte entry count.
        childrenFrom = atom.dataOffset + kFullBoxFieldsSize + 4; // entry count
    } else if (IsMp4AudioSampleEntry(atom.type)) {
        unsigned char fields[kAudioEntryFieldsSize];
        if (atom.DataSize() < kAudioEntryFieldsSize || !_source.ReadAt(atom.dataOffset, fields, sizeof fields))
            return true; // too short for its fields: kept as a leaf
        const uint16_t version = readBigEndian16(fields + 8);
        childrenFrom = atom.dataOffset + kAudioEntryFieldsSize +
                       (version == 1 ? kAudioEntryV1Extra : version == 2 ? kAudioEntryV2Extra : 0);
    } else if (isVisualSampleEntry(atom.type)) {
        childrenFrom = atom.dataOffset + kVisualEntryFieldsSize;
    } else {
        return true;
    }
    // A declared offset beyond the atom keeps it as a leaf instead of failing the tree.
    if (childrenFrom > atom.End())
        return true; // no room for children: a leaf
    // Top-level atoms are at depth 1, so the walk fails only when an atom at depth 17 has children
    // to read.
    if (depth > kMaxDepth)
        return false;
    return ReadChildren(atom, childrenFrom, depth, false);
}

const Mp4Atom* Mp4File::Find(std::string_view path, const Mp4Atom* from) const {
    const Mp4Atom* atom = from ? from : &_root;
    size_t position = 0;
    while (position < path.size()) {
        // Each step needs exactly four bytes. A shorter remainder, or a fifth character other than
        // '.', makes the path invalid. An empty path returns the starting atom.
        if (path.size() - position < 4)
            return nullptr;
        const uint32_t type = mp4AtomType(path.substr(position, 4));
        position += 4;
        if (position < path.size() && path[position++] != '.')
            return nullptr;
        const Mp4Atom* next = nullptr;
        // Only the first child of each type is followed, so later siblings of that type are never
        // reached through Find.
        for (const Mp4Atom& child : atom->children) {
            if (child.type == type) {
                next = &child;
                break;
            }
        }
        if (!next)
            return nullptr;
        atom = next;
    }
    return atom;
}

std::vector<const Mp4Atom*> Mp4File::Children(const Mp4Atom& parent, uint32_t type) {
    std::vector<const Mp4Atom*> found;
    for (const Mp4Atom& child : parent.children)
        if (child.type == type)
            found.push_back(&child);
    return found;
}

bool Mp4File::ReadData(const Mp4Atom& atom, std::vector<unsigned char>& data, size_t maxBytes) const {
    // The copy is limited to the smaller of the atom's data size and maxBytes, and the result is
    // that of the read.
    const uint64_t count = atom.DataSize() < maxBytes ? atom.DataSize() : maxBytes;
    data.resize(static_cast<size_t>(count));
    return _source.ReadAt(atom.dataOffset, data.data(), data.size());
}
