/*
 * Strict UTF-8 and UTF-16 conversion built on one sequence decoder. decodeUtf8Sequence checks and
 * decodes a single UTF-8 sequence and serves the validators and utf8ToUtf16. The two converters
 * advance caller-owned cursors one whole character at a time and write the cursors back however
 * they stop, so a caller can resume or patch the input. utf16ToUtf8Replacing relies on this: it
 * restarts the strict converter after each unit it replaces.
 */
#include "foundation/TpnWrapUnicode.h"

#include <cstring>

namespace {

// A high surrogate lies from D800 to DBFF, just below the first low surrogate; lows run from DC00
// to DFFF.
constexpr char16_t kHighSurrogateFirst = 0xD800;
constexpr char16_t kLowSurrogateFirst = 0xDC00;
constexpr char16_t kLowSurrogateLast = 0xDFFF;

bool isHighSurrogate(char16_t unit) { return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst; }
bool isLowSurrogate(char16_t unit) { return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast; }

int utf8LengthOf(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

// Fills length bytes from the last one backwards, six bits at a time, then puts the length's lead
// mark on the bits that remain. For U+00E9 with length 2: out[1] = 0x80 | 0x29 = 0xA9, 3 remains,
// and out[0] = 0xC0 | 3 = 0xC3.
void encodeUtf8(char32_t codePoint, int length, unsigned char* out)
{
    static constexpr unsigned char kLeadMarks[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        codePoint >>= 6;
    }
    out[0] = static_cast<unsigned char>(kLeadMarks[length] | codePoint);
}

} // namespace

int decodeUtf8Sequence(const unsigned char* bytes, size_t available, char32_t* codePoint)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    // Well-formed sequences after the Unicode Standard: the second byte's range
    // depends on the lead byte (no overlong forms, no surrogates, nothing above
    // U+10FFFF); every other continuation byte lies from 80 to BF.
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value;
    // Below C2 are the continuation bytes 80 to BF and the leads C0 and C1, which could only start
    // overlong two-byte forms.
    if (lead < 0xC2) {
        return -1;
    } else if (lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
        // E0 needs A0 or more next, or the value would fit in two bytes. ED is capped at 9F so
        // that D800 to DFFF is never produced.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead < 0xF5) {
        length = 4;
        value = lead & 0x07;
        // F0 needs 90 or more next, or the value would fit in three bytes. F4 is capped at 8F,
        // which keeps the result at or below U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (size_t i = 1; i < length; ++i) {
        // A short input gives 0 only when every byte read so far was valid. A truncated prefix
        // that is already ill formed gives -1.
        if (i >= available)
            return 0;
        const unsigned char next = bytes[i];
        if (next < low || next > high)
            return -1;
        // Only the first continuation byte has the narrowed range. For E2 82 AC the value goes 2,
        // then 0x82, then 0x20AC.
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return static_cast<int>(length);
}

bool checkUtf8Sequence(int length, const unsigned char* bytes)
{
    if (length < 1 || length > 4)
        return false;
    char32_t codePoint;
    // With available equal to length, a shorter well-formed sequence returns less than length and
    // a longer one returns 0, so only an exact fit passes.
    return decodeUtf8Sequence(bytes, static_cast<size_t>(length), &codePoint) == length;
}

bool isValidUtf8(const unsigned char* bytes, int length)
{
    if (bytes == nullptr)
        return false;
    if (bytes[0] == 0)
        return true;
    // Every sequence must end inside the range. A sequence that runs past an explicit length makes
    // the text invalid.
    size_t remaining = length == -1 ? strlen(reinterpret_cast<const char*>(bytes)) : static_cast<size_t>(length);
    while (remaining > 0) {
        char32_t codePoint;
        const int sequenceLength = decodeUtf8Sequence(bytes, remaining, &codePoint);
        if (sequenceLength <= 0)
            return false;
        bytes += sequenceLength;
        remaining -= static_cast<size_t>(sequenceLength);
    }
    return true;
}

TpnConversionResult utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, unsigned char** targetStart,
                                unsigned char* targetEnd, TpnConversionFlags flags)
{
    const char16_t* source = *sourceStart;
    unsigned char* target = *targetStart;
    TpnConversionResult result = kConversionOk;
    while (source < sourceEnd) {
        char32_t codePoint = source[0];
        int unitsUsed = 1;
        // D83D followed by DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate(source[0])) {
            // A high surrogate in the last unit may still be completed by more input, so it is
            // reported as exhausted, not illegal.
            if (source + 1 == sourceEnd) {
                result = kSourceExhausted;
                break;
            }
            if (isLowSurrogate(source[1])) {
                codePoint = 0x10000 + ((codePoint - kHighSurrogateFirst) << 10) + (source[1] - kLowSurrogateFirst);
                unitsUsed = 2;
            } else if (flags == kStrictConversion) {
                result = kSourceIllegal;
                break;
            }
        } else if (isLowSurrogate(source[0]) && flags == kStrictConversion) {
            result = kSourceIllegal;
            break;
        }
        const int length = utf8LengthOf(codePoint);
        // The space is checked before anything is written, so on failure the target holds only
        // whole characters.
        if (targetEnd - target < length) {
            result = kTargetExhausted;
            break;
        }
        encodeUtf8(codePoint, length, target);
        target += length;
        source += unitsUsed;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

TpnConversionResult utf8ToUtf16(const unsigned char** sourceStart, const unsigned char* sourceEnd,
                                char16_t** targetStart, char16_t* targetEnd)
{
    const unsigned char* source = *sourceStart;
    char16_t* target = *targetStart;
    TpnConversionResult result = kConversionOk;
    while (source < sourceEnd) {
        char32_t codePoint;
        const int length = decodeUtf8Sequence(source, static_cast<size_t>(sourceEnd - source), &codePoint);
        if (length == 0) {
            result = kSourceExhausted;
            break;
        }
        if (length < 0) {
            result = kSourceIllegal;
            break;
        }
        // U+1F600 becomes 0xF600 after the subtraction, giving 0xD800 + 0x3D = D83D and 0xDC00 +
        // 0x200 = DE00.
        const int units = codePoint > 0xFFFF ? 2 : 1;
        if (targetEnd - target < units) {
            result = kTargetExhausted;
            break;
        }
        if (units == 1) {
            *target++ = static_cast<char16_t>(codePoint);
        } else {
            codePoint -= 0x10000;
            *target++ = static_cast<char16_t>(kHighSurrogateFirst + (codePoint >> 10));
            *target++ = static_cast<char16_t>(kLowSurrogateFirst + (codePoint & 0x3FF));
        }
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

std::string utf16ToUtf8Replacing(const char16_t* units, size_t count)
{
    // Three bytes per unit hold every conversion: a pair of units takes four
    // bytes and a replaced unit one.
    std::string text(count * 3, '\0');
    const char16_t* source = units;
    const char16_t* sourceEnd = units + count;
    unsigned char* begin = reinterpret_cast<unsigned char*>(text.data());
    unsigned char* target = begin;
    unsigned char* targetEnd = begin + text.size();
    // Each stop is caused by one bad unit, or by a high surrogate in the last unit. That unit is
    // replaced by '?' and skipped, and conversion resumes after it. The capacity argument above
    // rules out a full target.
    while (utf16ToUtf8(&source, sourceEnd, &target, targetEnd, kStrictConversion) != kConversionOk) {
        *target++ = '?';
        ++source;
    }
    // Shrinks the string from its worst-case size to the bytes actually written.
    text.resize(static_cast<size_t>(target - begin));
    return text;
}
