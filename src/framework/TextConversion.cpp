/*
 * Converts UTF-8 bytes to UTF-16 one code point at a time. It writes U+FFFD for each byte the
 * decoder rejects and splits code points above U+FFFF into surrogate pairs. The reverse direction
 * is handed to the foundation's replacing converter.
 */
#include "framework/TextConversion.h"

#include <cstring>

#include "foundation/TpnWrapUnicode.h"

std::u16string NarrowToUtf16(const char* text, size_t length)
{
    std::u16string out;
    // Enough room in every case: each decoded sequence adds at most as many units as it had bytes
    // (four bytes give two units), and each rejected byte adds one.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        char32_t codePoint = 0;
        const int used = decodeUtf8Sequence(bytes + i, length - i, &codePoint);
        // Only the one rejected byte is skipped, so decoding resumes at the next byte and a
        // damaged sequence costs one U+FFFD per bad byte.
        if (used <= 0) {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving D83D; 0xF600 &
        // 0x3FF is 0x200, giving DE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
        i += static_cast<size_t>(used);
    }
    return out;
}

std::u16string NarrowToUtf16(const char* text)
{
    // A null pointer gives an empty string instead of reaching strlen.
    return text ? NarrowToUtf16(text, std::strlen(text)) : std::u16string();
}

std::string Utf16ToNarrow(const char16_t* units, size_t count)
{
    return utf16ToUtf8Replacing(units, count);
}
