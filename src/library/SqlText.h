// SQL statements built with SQLite's own formatting: "%q" doubles the single
// quotes of a text, "%d" writes an int and "%lld" a 64-bit value (sizes and
// times that do not fit 32 bits).
#pragma once

#include <string>

// The formatted statement; "" when SQLite could not allocate it, which no
// statement runner accepts.
std::string SqlText(const char* format, ...);
