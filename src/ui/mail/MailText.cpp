/*
 * Turns outgoing mail text from UTF-16 into the 8-bit form that goes on the wire and encodes it
 * for transport. ToMailBytes picks UTF-8 or Latin-1 by the charset label. EncodeHeaderWords builds
 * on it: it folds 7-bit values at blanks and otherwise builds Q-encoded words one character at a
 * time. EncodeBase64, EncodeQuotedPrintable and DotStuff work on bytes that are already converted.
 * No function keeps state, and DecodeBase64Text is the only one that throws.
 */
#include "ui/mail/MailText.h"

#include "ui/mail/SMTPException.h"

#include <cstdint>
#include <vector>

namespace {

// Only ASCII A to Z are folded, so "utf-8" matches "UTF-8" while no other letters are compared
// loosely.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    // The value's range sets the byte count: U+00E9 takes two bytes, C3 A9, and U+1F600 takes
    // four, F0 9F 98 80.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length in UTF-16 units of the character starting at `at` (a surrogate
// pair counts as one character).
size_t CharacterLength(std::u16string_view text, size_t at)
{
    char16_t unit = text[at];
    // A high surrogate counts as a pair only when a low surrogate follows it; a lone surrogate is
    // one unit.
    if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000)
        return 2;
    return 1;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Writes two upper-case hex digits after '=', the form both quoted-printable and Q words use: byte
// 0xE9 gives "=E9".
void AppendEscape(std::string& out, unsigned char byte)
{
    out += '=';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// These are the characters RFC 2047 allows plain inside an encoded word in a phrase; every other
// character is escaped.
bool IsPhraseSafe(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
           c == '+' || c == '-' || c == '/';
}

// Longest encoded word: 75 by RFC 2047; kept shorter so that the first one
// still fits a 78-character line after a "Subject: " or "From: " label.
constexpr size_t kWordLimit = 66;
// 7-bit values are folded at blanks to lines of about this length.
constexpr size_t kFoldLength = 66;

std::string FoldAtBlanks(const std::string& text)
{
    std::string out;
    size_t lineLength = 0;
    size_t start = 0;
    while (start < text.size()) {
        // A run: a blank (if any) and the word after it.
        size_t end = start + 1;
        while (end < text.size() && text[end] != ' ')
            ++end;
        size_t runLength = end - start;
        // Breaks go only before a blank, so no word is split and the blank starts the continuation
        // line. With 60 characters on a line, a blank and a 10-letter word make 71 > 66, so CR LF
        // goes before the blank. A single run longer than kFoldLength stays whole.
        if (text[start] == ' ' && lineLength > 0 && lineLength + runLength > kFoldLength) {
            out += "\r\n";
            lineLength = 0;
        }
        out.append(text, start, runLength);
        lineLength += runLength;
        start = end;
    }
    return out;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (CharacterLength(text, i) == 2) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD; // a lone surrogate
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        uint32_t cp = 0xFFFD;
        // The lead byte's high bits give the sequence length: 110xxxxx means two bytes, 1110xxxx
        // three and 11110xxx four. A continuation byte or another value in the lead position gives
        // 0.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // An invalid lead, or a sequence cut off by the end of the text, yields U+FFFD for that
        // one byte.
        if (length == 0 || i + length > text.size()) {
            length = 1;
        } else {
            // The mask keeps the lead byte's payload bits; for length 3, 0xFF >> 4 keeps four
            // bits.
            cp = length == 1 ? c : c & (0xFF >> (length + 1));
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = text[i + k];
                // A byte that is not of the form 10xxxxxx ends the sequence early; it is not
                // consumed and starts the next character.
                if ((next & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    length = k;
                    break;
                }
                cp = (cp << 6) | (next & 0x3F);
            }
        }
        // Values above U+FFFF are split into a surrogate pair, so 0x1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += length;
    }
    return out;
}

std::u16string Latin1ToUtf16(std::string_view text)
{
    std::u16string out;
    for (unsigned char c : text)
        out += char16_t(c);
    return out;
}

std::string ToMailBytes(std::u16string_view text, std::u16string_view charset)
{
    if (EqualsIgnoringCase(charset, u"UTF-8"))
        return Utf16ToUtf8(text);
    std::string out;
    out.reserve(text.size());
    // Stepping by character turns a surrogate pair into a single '?': U+00E9 followed by U+1F600
    // gives 0xE9 and one '?'.
    for (size_t i = 0; i < text.size(); i += CharacterLength(text, i))
        out += text[i] <= 0xFF ? char(text[i]) : '?';
    return out;
}

std::u16string WithoutLineBreaks(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : text)
        if (c != u'\r' && c != u'\n')
            out += c;
    return out;
}

std::string EncodeBase64(std::string_view bytes, bool lineBreaks)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The estimate is four output characters per three input bytes, two more per 57 bytes for line
    // breaks, and room for the last group.
    out.reserve(bytes.size() / 3 * 4 + bytes.size() / 57 * 2 + 8);
    size_t column = 0;
    auto put = [&](char c) {
        // The break is added before the 77th character, so output of exactly 76 characters ends
        // without CR LF.
        if (lineBreaks && column == 76) {
            out += "\r\n";
            column = 0;
        }
        out += c;
        ++column;
    };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    // One leftover byte gives two characters and "==", two leftover bytes give three characters
    // and "=": "Ma" becomes "TWE=".
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

std::string DecodeBase64Text(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        // Line breaks and blanks are skipped, so wrapped base64 decodes as one run.
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = value(c);
        // A character outside the alphabet, or any data after an '=', raises 539.
        if (v < 0 || padding > 0)
            ThrowSMTPException(539, kSmtpFacilityInterface, std::u16string());
        bits = (bits << 6) | uint32_t(v);
        if (++count == 4) {
            out += char(bits >> 16);
            out += char(bits >> 8);
            out += char(bits);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character holds only 6 bits, which is too few for a byte.
    if (count == 1 || padding > 2)
        ThrowSMTPException(539, kSmtpFacilityInterface, std::u16string());
    // Two leftover characters hold 12 bits, one byte plus 4 spare bits; three hold 18 bits, two
    // bytes plus 2 spare bits.
    if (count == 2)
        out += char(bits >> 4);
    if (count == 3) {
        out += char(bits >> 10);
        out += char(bits >> 2);
    }
    return out;
}

std::string EncodeQuotedPrintable(std::string_view bytes)
{
    std::string escaped;
    escaped.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        // Printable ASCII other than '=' (61) stays as it is, as do tab, blank, CR and LF; every
        // other byte becomes "=XX".
        if ((c >= 33 && c <= 60) || (c >= 62 && c <= 126) || c == '\t' || c == '\n' || c == '\r' || c == ' ')
            escaped += char(c);
        else
            AppendEscape(escaped, c);
    }

    std::string out;
    out.reserve(escaped.size() + escaped.size() / 38);
    size_t i = 0; // start of the current line
    for (size_t j = 0; j < escaped.size(); ++j) {
        char c = escaped[j];
        if (c == '\r' || c == '\n') {
            out.append(escaped, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // No cut is looked for until the line reaches 78 characters, and the search then starts at
        // position i + 76.
        if (j - i <= 76)
            continue;
        // Lines stay within 76 characters and the soft break's "=".
        size_t point = i + 76;
        // The loop looks back for a blank, a tab or the last character of an escape, and the line
        // is cut just after it, so an escape stays whole.
        while (point > i && !(escaped[point] == ' ' || escaped[point] == '\t') &&
               !(point >= 2 && point - 2 >= i && escaped[point - 2] == '='))
            --point;
        // If there is no such place, the line is cut at i + 76, moved back to just before an '='
        // when the cut would otherwise split an escape.
        if (point == i) {
            point = i + 76;
            // Never split "=XX": a reader would take the break for part of it.
            if (escaped[point] == '=')
                point -= 1;
            else if (escaped[point - 1] == '=')
                point -= 2;
        }
        out.append(escaped, i, point + 1 - i);
        out += "=\r\n";
        i = point + 1;
    }
    out.append(escaped, i, std::string::npos);
    return out;
}

std::string DotStuff(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    // A text that is "." alone or starts with a "." line gets one more dot, since a line holding
    // only "." ends SMTP data.
    if (text == "." || text.starts_with(".\r\n"))
        out += '.';
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Any dot after CR LF is doubled, so ".." on the wire reads back as "."; a bare LF does
        // not count as a line start.
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r' && i + 1 < text.size() && text[i + 1] == '.')
            out += '.';
    }
    return out;
}

std::string EncodeHeaderWords(std::u16string_view text, std::u16string_view charset, bool phrase)
{
    std::u16string clean = WithoutLineBreaks(text);
    std::string bytes = ToMailBytes(clean, charset);
    // The converted bytes are checked, not clean, so in Latin-1 a character above U+00FF that was
    // sent as '?' does not by itself force encoding.
    bool eightBit = false;
    for (unsigned char c : bytes)
        eightBit = eightBit || c >= 128;
    if (!eightBit)
        return FoldAtBlanks(bytes);

    // With "UTF-8", the prefix "=?UTF-8?q?" takes 10 characters and "?=" takes 2, which leaves 54
    // for each word's content.
    const std::string prefix = "=?" + Utf16ToUtf8(charset) + "?q?";
    const std::string suffix = "?=";
    std::string out;
    std::string word;
    auto flush = [&] {
        if (word.empty())
            return;
        if (!out.empty())
            out += "\r\n ";
        out += prefix + word + suffix;
        word.clear();
    };
    for (size_t i = 0; i < clean.size();) {
        size_t length = CharacterLength(clean, i);
        // Each character is converted alone, so all of its bytes land in the same word; "é" in
        // UTF-8 becomes "=C3=A9".
        std::string character = ToMailBytes(clean.substr(i, length), charset);
        i += length;
        std::string encoded;
        for (unsigned char c : character) {
            // Q encoding writes a blank as '_', which is why a literal '_' is escaped in the
            // non-phrase test below.
            if (c == ' ')
                encoded += '_';
            else if (phrase ? IsPhraseSafe(c) : (c < 128 && c > 32 && c != '=' && c != '?' && c != '_'))
                encoded += char(c);
            else
                AppendEscape(encoded, c);
        }
        // A word is closed before it would pass kWordLimit, and the next word starts on a new line
        // after CR LF and a blank.
        if (prefix.size() + word.size() + encoded.size() + suffix.size() > kWordLimit)
            flush();
        word += encoded;
    }
    flush();
    return out;
}
