// Byte-level text rules of the embedded HTTP server: URL decoding of paths
// and query values, path normalisation, and the Base64 of Basic credentials.
//
// Pure functions over byte strings; every input may be hostile, so nothing
// here trusts a length, a digit or a terminator it has not checked.
#pragma once

#include <string>
#include <string_view>

// "+" becomes a blank and "%" followed by two hexadecimal digits (either
// case) the byte of that value; a "%" without two digits stays as it is.
std::string UrlDecode(std::string_view text);

// Resolves the segments of a request path: runs of "/" collapse, "/./"
// drops out and "/../" removes the segment before it (never above the
// start). A final "." or ".." segment stays as written.
std::string NormalizePath(std::string_view path);

// Basic credentials: leading blanks and tabs are skipped, decoding uses the
// standard alphabet and stops at the first byte outside it (padding and the
// line end included). At most `limit` bytes are kept.
std::string DecodeBase64(std::string_view text, size_t limit);
