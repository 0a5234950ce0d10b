// UTF-16 text of the Win32 functions and the UTF-8 text of host code.
//
// In Winelib code wchar_t is 2 bytes while glibc's wide functions and
// libstdc++'s std::wstring were built for 4: UTF-16 text lives in WCHAR
// arrays and std::u16string, and is converted here, never by glibc.
#pragma once

#include <windows.h>

#include <string>

// Invalid UTF-16 is replaced, not refused.
std::string Utf8FromWide(const WCHAR* text, int length = -1);
std::string Utf8FromWide(const std::u16string& text);
std::u16string WideFromUtf8(const char* text);

// The two text types name the same 2-byte units.
inline const WCHAR* AsWide(const std::u16string& text) {
    return reinterpret_cast<const WCHAR*>(text.c_str());
}
