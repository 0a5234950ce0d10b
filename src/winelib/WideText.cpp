/*
 * Converts between UTF-16 and UTF-8 with the Win32 code page functions, each in two passes: the
 * first call measures the result and the second fills a buffer of that size.
 */
#include "winelib/WideText.h"

std::string Utf8FromWide(const WCHAR* text, int length) {
    if (length < 0)
        length = lstrlenW(text);
    // Empty input returns at once, before the size query.
    if (length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string Utf8FromWide(const std::u16string& text) {
    return Utf8FromWide(AsWide(text), static_cast<int>(text.size()));
}

std::u16string WideFromUtf8(const char* text) {
    const int length = lstrlenA(text);
    if (length == 0)
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    std::u16string wide(size, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, length, reinterpret_cast<WCHAR*>(wide.data()), size);
    return wide;
}
