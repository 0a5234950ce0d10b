/*
 * Reads the iTunes-style metadata items under "moov.udta.meta.ilst" through an Mp4File tree. The
 * constructor finds the list once, and every query goes through Value. Value takes an item's first
 * "data" atom and splits it into a type code and value bytes. Text, Integer and NumberAndCount
 * then interpret those bytes, and Genre tries the numeric form before the text one.
 */
#include "library/Mp4Metadata.h"

#include <vector>

#include "foundation/TpnWrapUnicode.h"
#include "library/ByteFields.h"
#include "library/Id3Genres.h"

namespace {

// Larger values (cover art) are never read.
constexpr size_t kMaxItemValue = 65536;
// The "data" atom: version(1), type(3), locale(4), then the value.
constexpr size_t kDataFieldsSize = 8;
constexpr uint32_t kUtf16Text = 2;

std::optional<std::string> utf16BigEndianToUtf8(const std::string& value) {
    // An odd trailing byte is dropped, since only whole 2-byte units are formed.
    std::vector<char16_t> units(value.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(readBigEndian16(reinterpret_cast<const unsigned char*>(value.data()) + 2 * i));
    // Three bytes per unit is enough: a single unit needs at most 3 UTF-8 bytes, and a surrogate
    // pair needs 4 bytes for two units.
    std::string text(units.size() * 3, '\0');
    const char16_t* from = units.data();
    auto* to = reinterpret_cast<unsigned char*>(text.data());
    // Strict conversion is used, and any result other than kConversionOk gives nothing.
    if (utf16ToUtf8(&from, units.data() + units.size(), &to, to + text.size(), kStrictConversion) != kConversionOk)
        return std::nullopt;
    text.resize(static_cast<size_t>(to - reinterpret_cast<unsigned char*>(text.data())));
    return text;
}

} // namespace

// _list is null when the file has no "ilst", and every query then answers nothing. The Mp4File
// must outlive this object.
Mp4Metadata::Mp4Metadata(const Mp4File& file) : _file(file), _list(file.Find("moov.udta.meta.ilst")) {}

bool Mp4Metadata::Value(std::string_view item, std::string& value, uint32_t& type) const {
    if (!_list)
        return false;
    // An item name such as "\xA9" "nam" is four bytes, so the path is "<item>.data", searched from
    // the list.
    const Mp4Atom* data = _file.Find(std::string(item) + ".data", _list);
    std::vector<unsigned char> bytes;
    // At most 65536 value bytes are read after the 8 fixed bytes.
    if (!data || !_file.ReadData(*data, bytes, kMaxItemValue + kDataFieldsSize) || bytes.size() < kDataFieldsSize)
        return false;
    // The low 24 bits are the type code, and the high byte is the version.
    type = readBigEndian32(bytes.data()) & 0xffffff;
    value.assign(bytes.begin() + kDataFieldsSize, bytes.end());
    return true;
}

std::optional<std::string> Mp4Metadata::Text(std::string_view item) const {
    std::string value;
    uint32_t type = 0;
    if (!Value(item, value, type))
        return std::nullopt;
    std::optional<std::string> text = type == kUtf16Text ? utf16BigEndianToUtf8(value) : std::optional(value);
    if (!text)
        return std::nullopt;
    // Trailing NULs are stripped before the UTF-8 check, so NUL-terminated values are accepted.
    while (!text->empty() && text->back() == '\0')
        text->pop_back();
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size())))
        return std::nullopt;
    return text;
}

std::optional<uint64_t> Mp4Metadata::Integer(std::string_view item) const {
    std::string value;
    uint32_t type = 0;
    if (!Value(item, value, type) || value.empty() || value.size() > 8)
        return std::nullopt;
    uint64_t number = 0;
    // For example, the bytes 00 78 give 120. Values longer than 8 bytes are refused rather than
    // overflowing.
    for (unsigned char byte : value)
        number = (number << 8) | byte;
    return number;
}

std::optional<std::pair<uint16_t, uint16_t>> Mp4Metadata::NumberAndCount(std::string_view item) const {
    // Reserved(2), number(2), count(2), ...
    std::string value;
    uint32_t type = 0;
    if (!Value(item, value, type) || value.size() < 4)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    // For example, 00 00 00 03 00 0C gives (3, 12). A value of 4 or 5 bytes gives a count of 0.
    const uint16_t count = value.size() >= 6 ? readBigEndian16(bytes + 4) : 0;
    return std::make_pair(readBigEndian16(bytes + 2), count);
}

std::optional<std::string> Mp4Metadata::Genre() const {
    if (const std::optional<uint64_t> number = Integer("gnre")) {
        // "gnre" is one above the ID3v1 index, so 1 names genre 0. 0 and numbers past the table
        // fall back to the text item.
        if (*number >= 1 && *number <= kId3v1GenreCount)
            return std::string(id3v1GenreName(static_cast<int>(*number - 1)));
    }
    return Text("\xA9" "gen");
}
