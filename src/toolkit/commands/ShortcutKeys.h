// The texts of accelerator keys (Ctrl+Shift+F5) and the key questions of
// menu mnemonics, over a keyboard port; the accelerator tables themselves
// are the shortcut manager's.
#pragma once

#include <map>
#include <vector>

#include "framework/CString.h"
#include "framework/FrameworkTypes.h"
#include "toolkit/commands/KeyboardPort.h"

class CWtpPropExchange;

// One accelerator as tables store it: 6 bytes, the flags, a padding byte,
// the key and the command id.
struct WtpAccelEntry {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
static_assert(sizeof(WtpAccelEntry) == 6, "accelerator records are 6 bytes");

enum : BYTE { wtpAccelVirtKey = 0x01, wtpAccelShift = 0x04, wtpAccelControl = 0x08, wtpAccelAlt = 0x10 };

class CWtpShortcutKeys {
public:
    // The keyboard port stays the caller's.
    explicit CWtpShortcutKeys(CWtpKeyboardPort& keyboard);

    // The text of one entry and its priority: 3 with Ctrl, else 2 with Alt,
    // else 1 with Shift, else 4.
    CString FormatAccel(const WtpAccelEntry& entry, int* priority = nullptr) const;
    // The table's name first while the system names flag is clear.
    CString GetKeyName(UINT virtualKey) const;
    // The system's name in lower case with its first letter capitalised.
    CString GetSystemKeyName(UINT virtualKey) const;
    // FALSE only for a plain Esc while Esc is not allowed.
    BOOL CanUseAccelerator(const WtpAccelEntry& entry) const;
    // The best text of the command's entries into text, unless text already
    // is one of them; no entry empties text and answers FALSE.
    BOOL FindShortcutText(const std::vector<WtpAccelEntry>& table, UINT command, CString& text) const;
    // Whether the key types the character (in any installed layout).
    BOOL KeyMatchesChar(char16_t character, UINT virtualKey) const;

    BOOL m_bAllowEscapeShortcut = FALSE;
    BOOL m_bUseSystemKeyNameText = FALSE;

private:
    CWtpKeyboardPort& m_keyboard;
    std::map<UINT, CString> m_keyNames;
};

// Stores or loads a table: over an archive the count and raw records under
// "Data", otherwise one "Accel" section per entry ("Id", "virt", "key").
// Loading fills entries (emptied first); a count beyond what the archive
// holds throws the archive's end-of-file exception before any allocation.
void WtpExchangeAccelerators(CWtpPropExchange* exchange, std::vector<WtpAccelEntry>& entries);
