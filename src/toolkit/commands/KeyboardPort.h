// What the shortcut texts need of the system's keyboard: key names, the
// character a key gives, and the installed layouts.
#pragma once

#include <string>

#include "framework/FrameworkTypes.h"

class CWtpKeyboardPort {
public:
    virtual ~CWtpKeyboardPort() = default;
    // The scan code of a virtual key in the current layout (0: none).
    virtual UINT ScanCodeOf(UINT virtualKey) = 0;
    // The system's name of a key given as a key message's lParam.
    virtual std::u16string KeyNameText(LONG keyParam) = 0;
    // The character a key gives unshifted in the current layout (0: none).
    virtual UINT CharOf(UINT virtualKey) = 0;
    virtual char16_t UpperCase(char16_t character) = 0;
    virtual int LayoutCount() = 0;
    // What the key types in the layout, with or without Shift held.
    virtual std::u16string Translate(UINT virtualKey, int layout, bool shift) = 0;
};
