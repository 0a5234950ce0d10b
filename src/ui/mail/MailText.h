// Text encodings of outgoing mail: the 8-bit form of UTF-16 text for a
// charset label, base64, quoted-printable, dot-stuffing and RFC 2047 header
// words. Pure functions over strings.
#pragma once

#include <string>
#include <string_view>

class CVrkSMTPException;

// UTF-8 when the label is "UTF-8" (any case); Latin-1 otherwise, '?' for a
// character above U+00FF. Mail never takes a platform code page.
std::string ToMailBytes(std::u16string_view text, std::u16string_view charset);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// The characters below U+0100 only ('?' for others); for ASCII templates.
std::u16string Latin1ToUtf16(std::string_view text);

// RFC 2045 base64; with lineBreaks a CR LF follows every 76 output characters.
std::string EncodeBase64(std::string_view bytes, bool lineBreaks);
// Throws CVrkSMTPException 539 for text that is not base64.
std::string DecodeBase64Text(std::string_view text);

// Quoted-printable with soft breaks so that no line exceeds 76 characters
// plus the "=" of the break; an escape is never split.
std::string EncodeQuotedPrintable(std::string_view bytes);

// A leading "." line or a lone "." gets a second dot; so does every "."
// that starts a line.
std::string DotStuff(std::string_view text);

// A header value: CR and LF dropped (they would start a header line of their
// own). 7-bit text stays and is folded at blanks; text with a byte >= 128
// becomes Q-encoded words of at most 75 characters, never splitting a
// character, separated by CR LF and a blank. In a display name (phrase)
// only letters, digits and "!*+-/" stay plain inside a word.
std::string EncodeHeaderWords(std::u16string_view text, std::u16string_view charset, bool phrase);

// Header value without CR and LF.
std::u16string WithoutLineBreaks(std::u16string_view text);
