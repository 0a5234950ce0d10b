// Narrow text <-> UTF-16 for the framework classes.
//
// Narrow text (class names, narrow format arguments, narrow strings found in
// archives and text files) is taken as UTF-8; a byte that does not start a
// well-formed sequence becomes U+FFFD, so foreign text never fails to convert.
#pragma once

#include <cstddef>
#include <string>

std::u16string NarrowToUtf16(const char* text, size_t length);
std::u16string NarrowToUtf16(const char* text);

// Unpaired surrogates become '?'.
std::string Utf16ToNarrow(const char16_t* units, size_t count);
