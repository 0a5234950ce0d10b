/*
 * Parses an Apple Lossless QuickTime file's atom tree in one forward pass, filling a
 * QuickTimeMovieInfo. MovieReader walks the top level, and readContainer drives the nested levels
 * ("moov", "trak", "mdia", "stbl"), calling a per-level member function for each child and then
 * forcing the stream to that child's end. The leaf readers parse the sample description,
 * time-to-sample and sample-size tables straight into the shared movie. Every table count is
 * checked against both the atom size and the bytes left in the stream before anything is
 * allocated. The reader finishes with the stream at the media data, seeking back once when the
 * data came first.
 */
#include "transcode/QuickTimeReader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "library/ByteFields.h"

namespace {

// Packs four characters big-endian, as they appear in the file, so codes compare directly with
// readBigEndian32 results and can be used as case labels.
constexpr uint32_t fourCc(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t kHeaderSize = 8;
// The sound sample description: entry size, format, 6 reserved bytes, then
// version, revision, vendor, channels, sample size, compression id, packet
// size and the 16.16 rate.
constexpr uint32_t kSoundDescriptionSize = 36;
// A sound description followed by at least the 12-byte inner atom header
// and the 24 bytes of codec parameters the frame decoder reads.
constexpr uint32_t kMinSampleEntrySize = 72;
// The "frma" atom header put at the front of the codec configuration: 4 bytes of size and 4 of
// type, followed by the 4-byte format.
constexpr uint32_t kConfigurationHeaderSize = 12;

// Which children of a container are read, which are skipped.
enum class Child { Read, Skip, Unknown };

class MovieReader {
public:
    MovieReader(QuickTimeMovieInfo& movie, AlacStream& stream) : _movie(movie), _stream(stream) {}

    bool readMovie();

private:
    using ChildReader = bool (MovieReader::*)(uint32_t type, uint32_t size);

    bool readAtomHeader(uint32_t& size, uint32_t& type);
    bool seekToMediaData();
    bool readFileTypeAtom(uint32_t size);
    // The loop shared by the containers: remaining = size - 8, children one
    // after the other, each exactly as long as its size says.
    bool readContainer(uint32_t size, const char* name, ChildReader readChild);
    bool readMovieChild(uint32_t type, uint32_t size);
    bool readTrackChild(uint32_t type, uint32_t size);
    bool readMediaChild(uint32_t type, uint32_t size);
    bool readSampleTableChild(uint32_t type, uint32_t size);
    bool readHandlerAtom(uint32_t size);
    bool readMediaInfoAtom(uint32_t size);
    bool readSampleDescriptionAtom(uint32_t size);
    bool readTimeToSampleAtom(uint32_t size);
    bool readSampleSizeAtom(uint32_t size);
    // Skips what is left of a table atom after `used` bytes.
    void skipRemainder(uint32_t size, uint64_t used);
    Child classify(uint32_t type, std::initializer_list<uint32_t> read, std::initializer_list<uint32_t> skipped);
    void complainUnknown(const char* where, uint32_t type) const {
        _stream.Complain("(%s) unknown chunk id: %c%c%c%c", where, char(type >> 24), char(type >> 16),
                         char(type >> 8), char(type));
    }

    QuickTimeMovieInfo& _movie;
    AlacStream& _stream;
    // Where the media data starts, recorded when "mdat" comes before "moov" so seekToMediaData can
    // return to it.
    uint64_t _mediaDataPosition = 0;
};

bool MovieReader::readAtomHeader(uint32_t& size, uint32_t& type) {
    size = _stream.readBigEndian32();
    type = _stream.readBigEndian32();
    // CameShort reports whether either read ran past the end of the stream, so a truncated header
    // is never parsed as a size and type.
    return !_stream.CameShort();
}

bool MovieReader::readMovie() {
    bool movieRead = false;
    bool mediaDataSeen = false;
    for (;;) {
        uint32_t size = 0;
        uint32_t type = 0;
        if (!readAtomHeader(size, type))
            return false;
        // A size of 1 means a 64-bit size follows the type, which this reader does not parse.
        if (size == 1) {
            _stream.Complain("need 64bit support");
            return false;
        }
        // Sizes below the header's own would move backwards (0, the rest of
        // the file in other writers, is not written by this format's).
        if (size < kHeaderSize) {
            _stream.Complain("strange size for chunk at top level (%u)", size);
            return false;
        }
        switch (type) {
        case fourCc("ftyp"):
            if (!readFileTypeAtom(size))
                return false;
            break;
        case fourCc("free"):
            _stream.skipBytes(size - kHeaderSize);
            break;
        case fourCc("moov"):
            if (!readContainer(size, "moov", &MovieReader::readMovieChild))
                return false;
            // Media data already passed: the only backward seek, which puts the stream at its
            // first byte.
            if (mediaDataSeen)
                return seekToMediaData();
            movieRead = true;
            break;
        case fourCc("mdat"):
            // A header-only "mdat" ahead of the movie has no data to return to, so it is rejected;
            // after the movie it is accepted and mediaDataLength stays 0.
            if (size == kHeaderSize && !movieRead) {
                _stream.Complain("empty mdat before moov");
                return false;
            }
            if (size != kHeaderSize)
                _movie.mediaDataLength = size - kHeaderSize;
            // Movie already read: the stream now stands at the media data's first byte, so the
            // walk ends here without skipping it.
            if (movieRead)
                return true;
            _mediaDataPosition = _stream.Position();
            _stream.skipBytes(size - kHeaderSize);
            mediaDataSeen = true;
            break;
        default:
            complainUnknown("top", type);
            return false;
        }
        if (_stream.CameShort())
            return false;
    }
}

bool MovieReader::seekToMediaData() {
    if (!_stream.SeekTo(_mediaDataPosition)) {
        _stream.Complain("error while seeking stream to mdat pos");
        return false;
    }
    return true;
}

bool MovieReader::readFileTypeAtom(uint32_t size) {
    if (_stream.readBigEndian32() != fourCc("M4A ")) {
        _stream.Complain("not M4A file");
        return false;
    }
    // The 8-byte header plus the 4-byte brand already read make 12, and the rest is a 4-byte minor
    // version plus 4-byte brands. For example, size 20 passes ((20-16)%4 == 0), and 8 bytes are
    // skipped.
    if (size < 16 || (size - 16) % 4 != 0) {
        _stream.Complain("strange size for chunk ftyp (%u)", size);
        return false;
    }
    // Minor version and compatible brands: not used.
    _stream.skipBytes(size - 12);
    return true;
}

bool MovieReader::readContainer(uint32_t size, const char* name, ChildReader readChild) {
    // Callers guarantee size >= 8: the top level and the parent container check it before
    // dispatching here.
    uint32_t remaining = size - kHeaderSize;
    while (remaining != 0) {
        const uint64_t childStart = _stream.Position();
        uint32_t childSize = 0;
        uint32_t type = 0;
        if (!readAtomHeader(childSize, type))
            return false;
        // A child larger than what is left of its parent would run into the next sibling, so it
        // fails the read.
        if (childSize < kHeaderSize || childSize > remaining) {
            if (std::strcmp(name, "stbl") == 0)
                _stream.Complain("strange size for chunk inside stbl (%lu) (remaining: %lu)",
                                 static_cast<unsigned long>(childSize), static_cast<unsigned long>(remaining));
            else
                _stream.Complain("strange size for chunk inside %s", name);
            return false;
        }
        // Calls the level's child reader through the member pointer; skipped atom types return
        // true without reading, and the skip below moves past their bodies.
        if (!(this->*readChild)(type, childSize) || _stream.CameShort())
            return false;
        // Every child ends where its size says: one that read further is
        // damaged, one that read less is skipped to its end.
        const uint64_t childEnd = childStart + childSize;
        if (_stream.Position() > childEnd)
            return false;
        _stream.skipBytes(childEnd - _stream.Position());
        // The check above keeps childSize <= remaining, so this cannot wrap, and the loop ends
        // exactly at the container's end.
        remaining -= childSize;
    }
    return !_stream.CameShort();
}

Child MovieReader::classify(uint32_t type, std::initializer_list<uint32_t> read,
                            std::initializer_list<uint32_t> skipped) {
    // The read list is checked first, so a code listed in both would be read.
    for (uint32_t code : read)
        if (code == type)
            return Child::Read;
    for (uint32_t code : skipped)
        if (code == type)
            return Child::Skip;
    return Child::Unknown;
}

bool MovieReader::readMovieChild(uint32_t type, uint32_t size) {
    switch (classify(type, {fourCc("trak")}, {fourCc("mvhd"), fourCc("elst"), fourCc("iods"), fourCc("udta")})) {
    case Child::Read:
        return readContainer(size, "trak", &MovieReader::readTrackChild);
    case Child::Skip:
        return true;
    case Child::Unknown:
        break;
    }
    complainUnknown("moov", type);
    return false;
}

bool MovieReader::readTrackChild(uint32_t type, uint32_t size) {
    switch (classify(type, {fourCc("mdia")}, {fourCc("tkhd"), fourCc("edts")})) {
    case Child::Read:
        return readContainer(size, "mdia", &MovieReader::readMediaChild);
    case Child::Skip:
        return true;
    case Child::Unknown:
        break;
    }
    complainUnknown("trak", type);
    return false;
}

bool MovieReader::readMediaChild(uint32_t type, uint32_t size) {
    switch (type) {
    case fourCc("hdlr"):
        return readHandlerAtom(size);
    case fourCc("minf"):
        return readMediaInfoAtom(size);
    case fourCc("mdhd"):
        return true;
    default:
        complainUnknown("mdia", type);
        return false;
    }
}

bool MovieReader::readSampleTableChild(uint32_t type, uint32_t size) {
    switch (type) {
    case fourCc("stsd"):
        return readSampleDescriptionAtom(size);
    case fourCc("stts"):
        return readTimeToSampleAtom(size);
    case fourCc("stsz"):
        return readSampleSizeAtom(size);
    case fourCc("stsc"):
    case fourCc("stco"):
        return true;
    default:
        complainUnknown("stbl", type);
        return false;
    }
}

// Always succeeds: a short or truncated handler is tolerated, and readContainer then moves to the
// atom's end.
bool MovieReader::readHandlerAtom(uint32_t size) {
    // Version and flags, component type, subtype, manufacturer, flags and
    // flags mask: none of them is checked.
    const uint64_t end = _stream.Position() - kHeaderSize + size;
    _stream.skipBytes(24);
    if (_stream.CameShort() || _stream.Position() >= end)
        return true;
    // The name: a counted string in QuickTime files, a C string in MPEG-4
    // ones (whose first letter would count far past the atom): only the
    // atom's own bytes are taken.
    uint8_t length = 0;
    _stream.readBytes(&length, 1);
    // Clamped to the atom's end, so a name length larger than the atom can never skip into the
    // next sibling.
    _stream.skipBytes(std::min<uint64_t>(length, end - _stream.Position()));
    return true;
}

bool MovieReader::readMediaInfoAtom(uint32_t size) {
    uint32_t headerSize = 0;
    uint32_t type = 0;
    if (!readAtomHeader(headerSize, type))
        return false;
    // The sound media header is always 16 bytes: its 8-byte header plus 8 bytes of version, flags,
    // balance and reserved, which are skipped.
    if (headerSize != 16) {
        _stream.Complain("unexpected size in media info");
        return false;
    }
    if (type != fourCc("smhd")) {
        _stream.Complain("not a sound header! can't handle this.");
        return false;
    }
    _stream.skipBytes(8);
    if (size < kHeaderSize + 16)
        return false;
    // What is left of "minf" after its own header and the sound header, which must hold "dinf" and
    // then "stbl".
    uint32_t remaining = size - kHeaderSize - 16;

    uint32_t dinfSize = 0;
    if (!readAtomHeader(dinfSize, type))
        return false;
    if (type != fourCc("dinf")) {
        _stream.Complain("expected dinf, didn't get it.");
        return false;
    }
    if (dinfSize < kHeaderSize || dinfSize > remaining)
        return false;
    _stream.skipBytes(dinfSize - kHeaderSize);
    remaining -= dinfSize;

    uint32_t stblSize = 0;
    if (!readAtomHeader(stblSize, type))
        return false;
    if (type != fourCc("stbl")) {
        _stream.Complain("expected stbl, didn't get it.");
        return false;
    }
    if (stblSize < kHeaderSize || stblSize > remaining)
        return false;
    if (!readContainer(stblSize, "stbl", &MovieReader::readSampleTableChild))
        return false;
    // The bytes of "minf" not in "dinf" or "stbl" should be its 8-byte header plus the 16-byte
    // "smhd", 24 in all; anything more is skipped here.
    const uint32_t rest = size - stblSize - dinfSize;
    if (rest != 24) {
        _stream.Complain("oops");
        _stream.skipBytes(rest - 24);
    }
    return true;
}

bool MovieReader::readSampleDescriptionAtom(uint32_t size) {
    _stream.skipBytes(4); // version and flags
    // The entry count: exactly one sample entry is accepted.
    if (_stream.readBigEndian32() != 1) {
        _stream.Complain("only expecting one entry in sample description atom!");
        return false;
    }
    const uint32_t entrySize = _stream.readBigEndian32();
    // Bounds the entry by its parent (16 bytes of header, version, flags and count precede it) and
    // by the stream's remaining bytes before the configuration buffer is sized from it.
    if (entrySize < kMinSampleEntrySize || size < 16 || entrySize > size - 16 ||
        entrySize - 8 > _stream.Remaining()) {
        _stream.Complain("strange size for sample description entry (%u)", entrySize);
        return false;
    }
    _movie.format = _stream.readBigEndian32();
    _stream.skipBytes(6);
    if (_stream.readBigEndian16() != 1)
        _stream.Complain("unknown version??");
    _stream.skipBytes(2 + 4 + 2); // revision, vendor, ...
    _movie.channels = _stream.readBigEndian16();
    _movie.sampleSize = _stream.readBigEndian16();
    _stream.skipBytes(2 + 2); // compression id, packet size
    // Only the integer half of the 16.16 rate is kept, and the 2 fraction bytes are skipped.
    _movie.sampleRate = _stream.readBigEndian16();
    _stream.skipBytes(2);

    std::vector<uint8_t>& configuration = _movie.codecConfiguration;
    // Sized entrySize - 16, but only 12 + (entrySize - 36) bytes are written. For example,
    // entrySize 72 gives 56 bytes: a 12-byte header, 36 copied bytes, and a final 8 left zero.
    configuration.assign(entrySize - 16, 0);
    const uint8_t header[kConfigurationHeaderSize] = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c'};
    std::memcpy(configuration.data(), header, sizeof header);
    const size_t rest = entrySize - kSoundDescriptionSize;
    if (_stream.readBytes(configuration.data() + kConfigurationHeaderSize, rest) != rest)
        return false;
    _movie.sampleDescriptionRead = true;
    // The description counts as read even for another format, but only "alac" lets the read go on.
    return _movie.format == fourCc("alac");
}

void MovieReader::skipRemainder(uint32_t size, uint64_t used) {
    if (size > used) {
        _stream.Complain("ehm, size remianing?");
        _stream.skipBytes(size - used);
    }
}

bool MovieReader::readTimeToSampleAtom(uint32_t size) {
    // 16 bytes: header 8, version and flags 4, entry count 4.
    if (size < 16)
        return false;
    _stream.skipBytes(4);
    const uint32_t count = _stream.readBigEndian32();
    // Checked before anything is allocated: the atom's size and the file's
    // bytes bound the table.
    if (count > (size - 16) / 8 || uint64_t(count) * 8 > _stream.Remaining()) {
        _stream.Complain("too many entries in stts (%u)", count);
        return false;
    }
    // The table is read in one block and then split into big-endian fields, instead of one stream
    // read per entry.
    std::vector<uint8_t> bytes(size_t(count) * 8);
    if (_stream.readBytes(bytes.data(), bytes.size()) != bytes.size())
        return false;
    _movie.timeToSample.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        _movie.timeToSample[i] = {::readBigEndian32(&bytes[i * 8]), ::readBigEndian32(&bytes[i * 8 + 4])};
    skipRemainder(size, 16 + uint64_t(count) * 8);
    return true;
}

bool MovieReader::readSampleSizeAtom(uint32_t size) {
    // 20 bytes: header 8, version and flags 4, constant sample size 4, count 4.
    if (size < 20)
        return false;
    _stream.skipBytes(4);
    _movie.sampleSizes.clear();
    // A nonzero constant size means the atom has no per-sample table, so sampleSizes stays empty.
    if (_stream.readBigEndian32() != 0) {
        _stream.Complain("i was expecting variable samples sizes");
        _stream.skipBytes(4); // the count: no table, so no samples
        skipRemainder(size, 20);
        return true;
    }
    const uint32_t count = _stream.readBigEndian32();
    // Same bounds as the time-to-sample table, with 4 bytes per entry.
    if (count > (size - 20) / 4 || uint64_t(count) * 4 > _stream.Remaining()) {
        _stream.Complain("too many entries in stsz (%u)", count);
        return false;
    }
    std::vector<uint8_t> bytes(size_t(count) * 4);
    if (_stream.readBytes(bytes.data(), bytes.size()) != bytes.size())
        return false;
    _movie.sampleSizes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        _movie.sampleSizes[i] = ::readBigEndian32(&bytes[i * 4]);
    skipRemainder(size, 20 + uint64_t(count) * 4);
    return true;
}

} // namespace

bool readQuickTimeMovie(QuickTimeMovieInfo& movie, AlacStream& stream) {
    // Reset first so that fields from an earlier movie never survive a failed read.
    movie = QuickTimeMovieInfo{};
    return MovieReader(movie, stream).readMovie();
}
