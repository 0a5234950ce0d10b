// A bounded reader of the MPEG-4 (QuickTime) atom tree.
//
// Read() walks the top-level atoms and descends into the containers that
// carry track, sample-description and metadata atoms; every other atom is
// kept as a leaf whose data can be read on demand. The tree is refused as a
// whole when an atom is malformed: a size below its header, a child passing
// its parent's end, nesting deeper than kMaxDepth or more than kMaxAtoms
// atoms. Only the last top-level atom may pass the end of the file (a cut
// download); it is cut to the file's end.
//
// The tree borrows the ByteSource, which must outlive it. Reading is
// single-threaded per Mp4File.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "library/ByteSource.h"

// Four characters as one big-endian number: mp4AtomType("moov"); the
// metadata names that start with the copyright sign use '\xA9'.
constexpr uint32_t mp4AtomType(std::string_view name) {
    uint32_t type = 0;
    for (size_t i = 0; i < 4; ++i)
        type = (type << 8) | static_cast<unsigned char>(i < name.size() ? name[i] : ' ');
    return type;
}

// Sound sample entries the reader descends into, protected ones ("enca",
// "drms") included, so their codec configuration and protection atoms
// ("sinf") are reachable.
bool IsMp4AudioSampleEntry(uint32_t type);

struct Mp4Atom {
    uint32_t type = 0;
    uint64_t offset = 0;     // of the atom's header in the file
    uint64_t size = 0;       // header included
    uint64_t dataOffset = 0; // first byte after the header (a full box's version and flags included in the data)
    std::vector<Mp4Atom> children;

    uint64_t End() const { return offset + size; }
    uint64_t DataSize() const { return End() - dataOffset; }
};

class Mp4File {
public:
    static constexpr int kMaxDepth = 16;
    static constexpr size_t kMaxAtoms = 65536;

    // The atom tree of source, or nullptr when source holds no well-formed
    // MPEG-4 container (no atom at all, or a malformed one).
    static std::unique_ptr<Mp4File> Read(const ByteSource& source);

    // The file as a container of its top-level atoms.
    const Mp4Atom& Root() const { return _root; }

    // The atom at a dotted path of four-character names below from (the
    // root when null), taking the first child of each name, as in
    // "moov.trak.mdia.mdhd"; nullptr when a step is missing.
    const Mp4Atom* Find(std::string_view path, const Mp4Atom* from = nullptr) const;
    // Every direct child of parent with the given type, in file order.
    static std::vector<const Mp4Atom*> Children(const Mp4Atom& parent, uint32_t type);

    // The first maxBytes bytes of the atom's data (all of it when shorter).
    [[nodiscard]] bool ReadData(const Mp4Atom& atom, std::vector<unsigned char>& data, size_t maxBytes) const;
    [[nodiscard]] bool ReadAt(uint64_t offset, void* target, size_t count) const {
        return _source.ReadAt(offset, target, count);
    }

private:
    explicit Mp4File(const ByteSource& source) : _source(source) {}
    [[nodiscard]] bool ReadChildren(Mp4Atom& parent, uint64_t from, int depth, bool topLevel);
    [[nodiscard]] bool Descend(Mp4Atom& atom, uint32_t parentType, int depth);

    const ByteSource& _source;
    Mp4Atom _root;
    size_t _atomCount = 0;
};
