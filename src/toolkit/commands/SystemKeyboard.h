// The keyboard port over the system: the current layout's scan codes and
// key names, the characters keys give and the installed layouts.
#pragma once

#include <windows.h>

#include "toolkit/commands/KeyboardPort.h"

class CWtpSystemKeyboard : public CWtpKeyboardPort {
public:
    UINT ScanCodeOf(UINT virtualKey) override;
    std::u16string KeyNameText(LONG keyParam) override;
    UINT CharOf(UINT virtualKey) override;
    char16_t UpperCase(char16_t character) override;
    int LayoutCount() override;
    // With the current key state, Shift set to 0x81 or cleared.
    std::u16string Translate(UINT virtualKey, int layout, bool shift) override;
};
