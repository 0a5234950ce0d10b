// UTF-8 and UTF-16 conversion routines.
//
// The converters work on cursor ranges: they advance the source and target
// cursors as far as they succeeded and report why they stopped. Strict mode
// (what the string classes always use) refuses lone surrogates, overlong or
// surrogate UTF-8 forms and anything above U+10FFFF. All routines are pure.
#pragma once

#include <cstddef>
#include <string>

enum TpnConversionResult : int {
    kConversionOk = 0,      // the whole source was converted
    kSourceExhausted = 1,   // the source ends inside a character
    kTargetExhausted = 2,   // the next character does not fit; cursors stay before it
    kSourceIllegal = 3,     // ill-formed sequence or unpaired surrogate; cursors stay before it
};

enum TpnConversionFlags : int {
    kStrictConversion = 0,
    // Unpaired surrogates are written as three-byte sequences of their own
    // value instead of being refused.
    kLenientConversion = 1,
};

[[nodiscard]] TpnConversionResult utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd,
                                              unsigned char** targetStart, unsigned char* targetEnd,
                                              TpnConversionFlags flags);

[[nodiscard]] TpnConversionResult utf8ToUtf16(const unsigned char** sourceStart, const unsigned char* sourceEnd,
                                              char16_t** targetStart, char16_t* targetEnd);

// True when bytes[0..length) is exactly one well-formed UTF-8 sequence;
// any length outside 1 to 4 is false.
[[nodiscard]] bool checkUtf8Sequence(int length, const unsigned char* bytes);

// False for a null pointer, true when the first byte is zero; length -1 means
// up to the zero byte. Zero bytes inside an explicit length are characters.
[[nodiscard]] bool isValidUtf8(const unsigned char* bytes, int length);

// Decodes the sequence at the start of [bytes, bytes + available): returns its
// length and stores its code point when it is well formed, 0 when the bytes end
// before the sequence does (everything so far fits), -1 when it is ill formed.
// available must be at least 1.
[[nodiscard]] int decodeUtf8Sequence(const unsigned char* bytes, size_t available, char32_t* codePoint);

// UTF-8 for display and for the file system: every unit that cannot be
// converted (an unpaired surrogate) becomes '?'. Never fails.
std::string utf16ToUtf8Replacing(const char16_t* units, size_t count);
