// The accelerator table of a command-bars manager: it translates key
// messages, gives the key text shown beside menu commands and in tooltips,
// and stores and restores the table through a property exchange.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/CCmdTarget.h"
#include "toolkit/commands/ShortcutKeys.h"
#include "toolkit/commands/SystemKeyboard.h"

class CWnd;
class CWtpPropExchange;

// What the shortcut manager asks of the command bars that own it.
class CWtpShortcutManagerOwner {
public:
    virtual ~CWtpShortcutManagerOwner() = default;
    // The window the bars sit on, or null.
    virtual CWnd* GetSite() const = 0;
};

class CWtpShortcutManager : public CCmdTarget {
public:
    // The owner stays the caller's and must outlive the manager.
    explicit CWtpShortcutManager(CWtpShortcutManagerOwner* owner);
    ~CWtpShortcutManager() override;

    // The command's key text from the working table, or from the site
    // frame's table while the manager has neither a working nor a reset
    // table; FALSE with text unchanged without a table.
    virtual BOOL FindShortcutText(UINT command, CString& text);
    virtual CString FormatAccel(const ACCEL& entry, int* priority = nullptr);
    virtual CString GetKeyName(UINT virtualKey);
    virtual BOOL CanUseAccelerator(const ACCEL& entry);
    virtual void DoPropExchange(CWtpPropExchange* exchange);
    virtual HACCEL GetAcceleratorTable() const { return m_hAccelTable; }
    // The working table becomes a copy of the reset table (none: no table).
    virtual void Reset();

    // TRUE when the message was translated; never while disabled.
    BOOL TranslateAccelerator(HWND window, MSG* message);
    // A new working table of the entries (none for no entries).
    void SetAccelerators(const ACCEL* entries, int count);
    // The table Reset goes back to: a copy of the entries.
    void SetResetAccelerators(const ACCEL* entries, int count);
    BOOL KeyMatchesChar(char16_t character, UINT virtualKey);
    CString GetSystemKeyName(UINT virtualKey);

    void SetAllowEscapeShortcut(BOOL allow) { m_keys.m_bAllowEscapeShortcut = allow; }
    void SetUseSystemKeyNameText(BOOL use) { m_keys.m_bUseSystemKeyNameText = use; }

    // Translation happens only while this is below 1.
    int m_nDisableShortcuts = 0;

private:
    static std::vector<WtpAccelEntry> EntriesOf(HACCEL table);
    static HACCEL TableOf(const std::vector<WtpAccelEntry>& entries);

    CWtpShortcutManagerOwner* m_pOwner;
    HACCEL m_hAccelTable = nullptr;
    HACCEL m_hAccelTableReset = nullptr;
    CWtpSystemKeyboard m_keyboard;
    CWtpShortcutKeys m_keys{m_keyboard};
};
