// The iTunes-style metadata items of an MPEG-4 file ("moov.udta.meta.ilst").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library/Mp4Reader.h"

class Mp4Metadata {
public:
    // Items of "moov.udta.meta.ilst"; a file without that list has none.
    explicit Mp4Metadata(const Mp4File& file);

    // A text item ("\xA9nam"): its first "data" atom as UTF-8 (stored as
    // UTF-8, or as UTF-16 when its type says so); nothing when the item is
    // missing or its text is not valid.
    std::optional<std::string> Text(std::string_view item) const;
    // A big-endian integer item ("tmpo", "gnre") of 1 to 8 bytes.
    std::optional<uint64_t> Integer(std::string_view item) const;
    // The number and count of a "trkn" or "disk" item.
    std::optional<std::pair<uint16_t, uint16_t>> NumberAndCount(std::string_view item) const;
    // The genre: the numeric "gnre" (an ID3v1 genre number + 1) as a name,
    // else the text of "\xA9gen".
    std::optional<std::string> Genre() const;

private:
    // The value bytes of the item's first "data" atom and its type.
    bool Value(std::string_view item, std::string& value, uint32_t& type) const;

    const Mp4File& _file;
    const Mp4Atom* _list;
};
