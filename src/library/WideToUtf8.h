// Conversion of the UTF-16LE texts stored in ASF headers.
#pragma once

// Converts byteCount bytes of UTF-16LE (a terminating NUL included or not)
// strictly (unpaired surrogates are errors) into target, which receives the
// UTF-8 text and a terminating NUL within capacity bytes. A byte count of 0
// or an odd one, a null pointer or no capacity are refused; a conversion
// error (bad source, no room) is logged with the source text. Both at error
// level; target is then an empty text when capacity allows.
[[nodiscard]] bool convert_wide_to_utf8(const unsigned char* source, int byteCount, char* target, int capacity);
