/*
 * Byte-level decoders used by the request parser: URL decoding, resolution of path segments and
 * Base64 of Basic credentials. Each builds a new string from a view and reads no byte past the
 * view's end.
 */
#include "http/HttpText.h"

#include "foundation/StringUtils.h"

#include <vector>

namespace {

int base64Value(char c)
{
    // The standard Base64 alphabet in order. -1 marks padding and every other byte, and
    // DecodeBase64 stops there.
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
}

} // namespace

std::string UrlDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::string NormalizePath(std::string_view path)
{
    // The bytes before the first "/" are kept as they are; every further
    // segment is one that a "/" introduced.
    size_t first = path.find('/');
    if (first == std::string_view::npos)
        return std::string(path);
    std::vector<std::string_view> segments;
    size_t start = first + 1;
    while (true) {
        size_t end = path.find('/', start);
        bool last = end == std::string_view::npos;
        std::string_view segment = path.substr(start, last ? std::string_view::npos : end - start);
        // The final segment is kept as written, even when empty, "." or "..". So "/a/./b/../c"
        // gives "/a/c", and "/a/" stays "/a/".
        if (last) {
            segments.push_back(segment);
            break;
        }
        if (segment == "..") {
            // A ".." with nothing before it is dropped, so the path never climbs above its start.
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string normalized(path.substr(0, first));
    for (std::string_view segment : segments) {
        normalized += '/';
        normalized += segment;
    }
    return normalized;
}

std::string DecodeBase64(std::string_view text, size_t limit)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::string decoded;
    unsigned int bits = 0;
    int bitCount = 0;
    // Each character adds six bits and at most one byte, so checking the limit before each
    // character keeps at most `limit` bytes. For "QQ==", bits become 16 and then 1040, which emits
    // (1040 >> 4) & 0xff = 65 and leaves four bits; "=" then ends the loop.
    for (; i < text.size() && decoded.size() < limit; ++i) {
        int value = base64Value(text[i]);
        if (value < 0)
            break;
        bits = (bits << 6) | static_cast<unsigned int>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            decoded += static_cast<char>((bits >> bitCount) & 0xff);
        }
    }
    return decoded;
}
