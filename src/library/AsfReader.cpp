/*
 * Reads the tags of a Windows Media file from the start of its ASF header. ParseAsfHeader reads
 * one block and BeginsWithAsfHeader checks its Header Object against the file's size.
 * ParseAsfHeaderBlock then looks up each object it needs on its own with FindAsfObject, a GUID
 * search over the whole block, in this order: encryption, file properties, first audio stream,
 * content description, extended content description. Each step writes straight into the caller's
 * AsfTags, so fields set before a failing step stay set. BlockReader bounds every length-prefixed
 * read by the block's end.
 */
#include "library/AsfReader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/types.h>

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "library/ByteFields.h"
#include "library/WideToUtf8.h"

namespace {

// Conversion buffers, terminating NUL included.
constexpr int kDescriptionTextSize = 1024;
// Capacity handed to convert_wide_to_utf8 for descriptor names; a name that does not convert stays
// empty and matches no field, but its value is still skipped.
constexpr int kFieldNameSize = 256;
constexpr int kFieldValueSize = 512;

// File Properties data: Send Duration at 48 (64-bit, 100 ns), Maximum Bitrate at 76.
constexpr size_t kSendDurationOffset = 48;
// Send Duration takes bytes 48–55; Maximum Bitrate takes 76–79.
constexpr size_t kMaximumBitrateOffset = 76;
// 76 + 4: one Has check covers both fixed reads of readFileProperties.
constexpr size_t kFilePropertiesUsed = 80;
// Stream Properties data: the stream type GUID first; the type-specific
// data (a WAVEFORMATEX for audio) at 54, nChannels at 56, nSamplesPerSec at 58.
constexpr size_t kStreamChannelsOffset = 56;
// The 16-bit channel count fills 56–57 and the 32-bit rate fills 58–61.
constexpr size_t kStreamSampleRateOffset = 58;
// 58 + 4: the single Has check that covers both fields of an audio stream.
constexpr size_t kStreamPropertiesUsed = 62;

// A Header Object holds its GUID, its size, a 32-bit object count and two
// reserved bytes before its first child.
constexpr uint64_t kAsfEmptyHeaderSize = 30;

// Values of a descriptor's 16-bit type field; readDescriptor refuses any type above kAsfWord (5)
// and stops the whole extended description.
enum AsfValueType : uint16_t { kAsfText = 0, kAsfBytes = 1, kAsfBool = 2, kAsfDword = 3, kAsfQword = 4, kAsfWord = 5 };

// A position in the block that refuses every read passing its end.
class BlockReader {
public:
    // A position past size is allowed; Has then refuses every count, so a data offset from
    // FindAsfObject beyond the block needs no separate check.
    BlockReader(const unsigned char* block, size_t size, size_t position)
        : _block(block), _size(size), _position(position) {}

    // Tests _position first so _size - _position cannot wrap, and never adds count to the
    // position, which could overflow: with size 100 and position 98, Has(2) is true and Has(3) is
    // false.
    bool Has(size_t count) const { return _position <= _size && count <= _size - _position; }
    const unsigned char* Here() const { return _block + _position; }
    // On failure the position is left where it was.
    bool Skip(size_t count) {
        if (!Has(count))
            return false;
        _position += count;
        return true;
    }
    // Reads little-endian and advances by 2 only when both bytes are inside the block.
    bool Read16(uint16_t& value) {
        if (!Has(2))
            return false;
        value = readLittleEndian16(Here());
        _position += 2;
        return true;
    }

private:
    const unsigned char* _block;
    size_t _size;
    size_t _position;
};

// Logs and returns false, so a caller can end with return reachedEnd().
bool reachedEnd() {
    TPN_LOG(TPN_ERROR, "CRITICAL ERROR! Reached end of headers");
    return false;
}

// Converts a UTF-16LE string of the block; an empty text when it is empty
// or does not convert.
std::string wideText(const unsigned char* bytes, uint16_t length, int capacity) {
    // The text is taken up to the first NUL that the conversion leaves in the buffer.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(capacity)]);
    if (!convert_wide_to_utf8(bytes, length, buffer.get(), capacity))
        return std::string();
    return std::string(buffer.get());
}

// A missing File Properties Object is not an error (true, fields untouched); only an object whose
// 80 bytes pass the block's end fails.
bool readFileProperties(const unsigned char* block, size_t size, AsfTags& tags) {
    const long data = FindAsfObject(block, size, kAsfFilePropertiesObject);
    if (data < 0)
        return true;
    if (!BlockReader(block, size, static_cast<size_t>(data)).Has(kFilePropertiesUsed)) {
        TPN_LOG(TPN_ERROR, "CRITICAL ERROR! Reached end of headers!");
        return false;
    }
    // 100 ns units to milliseconds: 1,800,000,000 (three minutes) / 10000 = 180,000 ms, clamped to
    // UINT32_MAX.
    const uint64_t duration = readLittleEndian64(block + data + kSendDurationOffset) / 10000;
    tags.duration = duration > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(duration);
    // Widened before adding 1 so 0xFFFFFFFF cannot wrap; 127,999 bit/s gives 128,000 / 1000 = 128
    // kbit/s, clamped to 65535.
    const uint64_t bitrate = (uint64_t{readLittleEndian32(block + data + kMaximumBitrateOffset)} + 1) / 1000;
    tags.bitrate = bitrate > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(bitrate);
    return true;
}

// The first audio stream's channel count and sample rate.
void readAudioStreamProperties(const unsigned char* block, size_t size, AsfTags& tags) {
    // Walks every Stream Properties Object until one has the audio stream type, leaving the
    // defaults when none does.
    long data = FindAsfObject(block, size, kAsfStreamPropertiesObject);
    while (data >= 0) {
        // A candidate whose fixed fields pass the block ends the search; no later stream is tried.
        if (!BlockReader(block, size, static_cast<size_t>(data)).Has(kStreamPropertiesUsed))
            return;
        if (std::memcmp(block + data, kAsfAudioMedia.data(), kAsfAudioMedia.size()) == 0) {
            const uint16_t channels = readLittleEndian16(block + data + kStreamChannelsOffset);
            const uint32_t rate = readLittleEndian32(block + data + kStreamSampleRateOffset);
            // A channel count of 0 keeps the default of 2; the sample rate is stored even when 0.
            if (channels != 0)
                tags.channels = channels;
            tags.samplerate = rate;
            return;
        }
        // data - 24 is the matched GUID's offset; starting one byte after it keeps the same match
        // from being found again.
        data = FindAsfObject(block, size, kAsfStreamPropertiesObject, static_cast<size_t>(data) - kAsfObjectHeaderSize + 1);
    }
}

// Five 16-bit byte lengths come first, then the five UTF-16 strings in that order. Only Title,
// Author (into artist) and Description (into comment) are converted. A text that converts empty
// leaves the earlier value in place.
bool readContentDescription(const unsigned char* block, size_t size, AsfTags& tags) {
    const long data = FindAsfObject(block, size, kAsfContentDescriptionObject);
    if (data < 0)
        return true;
    BlockReader reader(block, size, static_cast<size_t>(data));
    uint16_t lengths[5];
    for (uint16_t& length : lengths)
        if (!reader.Read16(length))
            return reachedEnd();
    // Title, Author, Copyright (skipped), Description, Rating (skipped).
    std::string* targets[5] = {&tags.title, &tags.artist, nullptr, &tags.comment, nullptr};
    for (int i = 0; i < 5; ++i) {
        if (!reader.Has(lengths[i]))
            return reachedEnd();
        if (targets[i] && lengths[i] != 0) {
            std::string text = wideText(reader.Here(), lengths[i], kDescriptionTextSize);
            if (!text.empty())
                *targets[i] = std::move(text);
        }
        (void)reader.Skip(lengths[i]);
    }
    return true;
}

// Only these names get their text values converted; every other text or byte value is skipped
// unread.
bool isConvertedField(const std::string& name) {
    return name == "WM/Genre" || name == "WM/AlbumTitle" || name == "WM/Year" || name == "WM/Composer" ||
           name == "WM/AlbumArtist";
}

// One descriptor: name length, UTF-16 name, value type, value length, value. The reader ends just
// past the declared value length, so the next descriptor starts right after this one.
bool readDescriptor(BlockReader& reader, AsfTags& tags) {
    uint16_t nameLength = 0;
    if (!reader.Read16(nameLength) || !reader.Has(nameLength))
        return reachedEnd();
    std::string name;
    {
        std::unique_ptr<char[]> buffer(new char[kFieldNameSize]);
        if (convert_wide_to_utf8(reader.Here(), nameLength, buffer.get(), kFieldNameSize))
            name = buffer.get();
        else
            TPN_LOG(TPN_ERROR, "Error converting field name");
    }
    (void)reader.Skip(nameLength);
    uint16_t type = 0;
    uint16_t valueLength = 0;
    if (!reader.Read16(type) || !reader.Read16(valueLength))
        return reachedEnd();
    // An unknown type leaves no way to trust the rest, so the remaining descriptors are abandoned
    // and the parse reports a partial read.
    if (type > kAsfWord) {
        TPN_LOG(TPN_ERROR, "ERROR READING EXTENDED HEADER!");
        return false;
    }
    uint64_t number = 0;
    std::string text;
    switch (type) {
    case kAsfText:
    case kAsfBytes:
        if (!reader.Has(valueLength))
            return reachedEnd();
        if (isConvertedField(name)) {
            std::unique_ptr<char[]> buffer(new char[kFieldValueSize]);
            if (convert_wide_to_utf8(reader.Here(), valueLength, buffer.get(), kFieldValueSize))
                text = buffer.get();
            else
                TPN_LOG(TPN_ERROR, "Error converting value for field %s", name.c_str());
        }
        break;
    case kAsfBool:
    case kAsfDword:
        if (!reader.Has(4))
            return reachedEnd();
        number = readLittleEndian32(reader.Here());
        break;
    case kAsfQword:
        if (!reader.Has(8))
            return reachedEnd();
        number = readLittleEndian64(reader.Here());
        break;
    case kAsfWord:
        if (!reader.Has(2))
            return reachedEnd();
        number = readLittleEndian16(reader.Here());
        break;
    }
    // Advances by the declared length, whatever width was read above; a numeric value shorter than
    // its length field still moves by valueLength.
    if (!reader.Skip(valueLength))
        return reachedEnd();
    // A later descriptor overwrites an earlier one. WM/AlbumArtist replaces the Author set by the
    // content description. WM/Track gets 1 added (stored 0 gives track 1, and a text-typed
    // WM/Track also gives 1). WM/Year goes through atoi, so non-numeric text gives 0. The casts
    // keep the low 16 bits.
    if (name == "WM/Genre")
        tags.genre = text;
    else if (name == "WM/AlbumTitle")
        tags.album = text;
    else if (name == "WM/Track")
        tags.tracknumber = static_cast<uint16_t>(number + 1);
    else if (name == "WM/TrackNumber")
        tags.tracknumber = static_cast<uint16_t>(number);
    else if (name == "WM/Year")
        tags.year = static_cast<uint16_t>(std::atoi(text.c_str()));
    else if (name == "WM/Composer")
        tags.composer = text;
    else if (name == "WM/AlbumArtist")
        tags.artist = text;
    return true;
}

// Descriptors are read one after another; the first that fails stops the rest, and fields set by
// earlier ones stay.
bool readExtendedContentDescription(const unsigned char* block, size_t size, AsfTags& tags) {
    const long data = FindAsfObject(block, size, kAsfExtendedContentDescriptionObject);
    if (data < 0)
        return true;
    BlockReader reader(block, size, static_cast<size_t>(data));
    uint16_t count = 0;
    if (!reader.Read16(count))
        return reachedEnd();
    for (uint16_t i = 0; i < count; ++i)
        if (!readDescriptor(reader, tags))
            return false;
    return true;
}

} // namespace

// The result is a data offset that may lie past size, for a match near the end; callers bound it
// with BlockReader. With size 100 the last offset tried is 80, and a match there returns 104,
// which Has refuses.
long FindAsfObject(const unsigned char* block, size_t size, const AsfGuid& guid, size_t from) {
    // The last offset tried leaves room for the GUID and most of the size field.
    if (size < 20 || from > size - 20)
        return -1;
    const unsigned char* const last = block + (size - 20);
    const unsigned char* candidate = block + from;
    // Same as comparing at every offset in turn: only offsets holding the
    // GUID's first byte can match.
    while ((candidate = static_cast<const unsigned char*>(std::memchr(candidate, guid[0], last - candidate + 1)))) {
        if (std::memcmp(candidate, guid.data(), guid.size()) == 0)
            return static_cast<long>(candidate - block) + static_cast<long>(kAsfObjectHeaderSize);
        if (candidate == last)
            break;
        ++candidate;
    }
    return -1;
}

// A false from readFileProperties returns before the stream and descriptions are read, leaving
// only isProtected set. The && skips the extended description when the content description fails.
bool ParseAsfHeaderBlock(const unsigned char* block, size_t size, AsfTags& tags) {
    // Looked for first, so a protected file is known as such even when a
    // later object is damaged.
    tags.isProtected = FindAsfObject(block, size, kAsfContentEncryptionObject) >= 0;
    if (!readFileProperties(block, size, tags))
        return false;
    readAudioStreamProperties(block, size, tags);
    return readContentDescription(block, size, tags) && readExtendedContentDescription(block, size, tags);
}

// 30 bytes cover the 16-byte GUID and the 8-byte size read at 16. A size below an empty header's
// or above the file's marks the block as not ASF.
bool BeginsWithAsfHeader(const unsigned char* block, size_t size, uint64_t fileSize) {
    if (size < kAsfEmptyHeaderSize || std::memcmp(block, kAsfHeaderObject.data(), kAsfHeaderObject.size()) != 0)
        return false;
    const uint64_t headerSize = readLittleEndian64(block + kAsfHeaderObject.size());
    return headerSize >= kAsfEmptyHeaderSize && headerSize <= fileSize;
}

// A short read means the block already holds the whole file, so its size serves as the file size.
// Only after a full block is the real size taken by seeking to the end, falling back to the block
// size if ftello gives 0 or fails. The file position is left at the end.
AsfHeaderRead ParseAsfHeader(FILE* file, AsfTags& tags) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[kAsfHeaderBlockSize]);
    const size_t size = std::fread(block.get(), 1, kAsfHeaderBlockSize, file);
    uint64_t fileSize = size;
    if (size == kAsfHeaderBlockSize && fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        fileSize = end > 0 ? uint64_t(end) : size;
    }
    if (!BeginsWithAsfHeader(block.get(), size, fileSize))
        return AsfHeaderRead::kNotAsf;
    return ParseAsfHeaderBlock(block.get(), size, tags) ? AsfHeaderRead::kWhole : AsfHeaderRead::kPartial;
}

// The file is always closed before returning, whatever the parse found.
AsfHeaderRead ReadAsfTags(const TpnFilePath& path, AsfTags& tags) {
    FILE* file = openFileForReading(path);
    if (!file) {
        TPN_LOG(TPN_ERROR, "File <%s> not found", path.ToNative().c_str());
        return AsfHeaderRead::kNotAsf;
    }
    const AsfHeaderRead parsed = ParseAsfHeader(file, tags);
    std::fclose(file);
    return parsed;
}
