/*
 * Implements the keyboard port with Win32 calls on the calling thread's keyboard layout and key
 * state. Only Translate reaches other layouts, which it picks by index in the installed list.
 */
#include "toolkit/commands/SystemKeyboard.h"

#include <vector>

namespace {

constexpr int kKeyNameChars = 50;

std::vector<HKL> Layouts()
{
    // Asks twice, once for the count and once for the list, and keeps only the number of entries
    // the second call fills.
    std::vector<HKL> layouts(static_cast<size_t>(GetKeyboardLayoutList(0, nullptr)));
    if (!layouts.empty())
        layouts.resize(static_cast<size_t>(GetKeyboardLayoutList(static_cast<int>(layouts.size()), layouts.data())));
    return layouts;
}

} // namespace

UINT CWtpSystemKeyboard::ScanCodeOf(UINT virtualKey)
{
    return MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC, GetKeyboardLayout(0));
}

std::u16string CWtpSystemKeyboard::KeyNameText(LONG keyParam)
{
    WCHAR name[kKeyNameChars] = {};
    const int length = GetKeyNameTextW(keyParam, name, kKeyNameChars);
    // A failed call's zero or negative length gives an empty name.
    return std::u16string(reinterpret_cast<const char16_t*>(name), length > 0 ? static_cast<size_t>(length) : 0);
}

UINT CWtpSystemKeyboard::CharOf(UINT virtualKey)
{
    return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR);
}

char16_t CWtpSystemKeyboard::UpperCase(char16_t character)
{
    // CharUpperW, given a value below 0x10000 in place of a pointer, converts that single
    // character and returns it in the low word.
    return static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(
        static_cast<ULONG_PTR>(character)))));
}

int CWtpSystemKeyboard::LayoutCount()
{
    return GetKeyboardLayoutList(0, nullptr);
}

std::u16string CWtpSystemKeyboard::Translate(UINT virtualKey, int layout, bool shift)
{
    // The list is fetched anew on each call, so the index counts within the layouts installed at
    // that moment.
    const std::vector<HKL> layouts = Layouts();
    if (layout < 0 || static_cast<size_t>(layout) >= layouts.size())
        return {};
    BYTE state[256] = {};
    GetKeyboardState(state);
    // The thread's key state is kept except for Shift, which is forced up or down; 0x81 has the
    // pressed high bit set.
    state[VK_SHIFT] = shift ? 0x81 : 0;
    WCHAR typed[2] = {};
    // Room for one character: dead keys, and keys that give several characters or none, yield an
    // empty string.
    const int count = ToUnicodeEx(virtualKey, 0, state, typed, 1, 0, layouts[static_cast<size_t>(layout)]);
    return count == 1 ? std::u16string(1, static_cast<char16_t>(typed[0])) : std::u16string();
}
