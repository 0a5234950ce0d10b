/*
 * Keeps two Win32 accelerator tables: a working one used for translation and a reset one that
 * Reset copies back. Both are destroyed when the manager goes. Handles are turned into entry
 * vectors and back by copying, so each table the manager holds is its own. Texts and key questions
 * go through a CWtpShortcutKeys built over the system keyboard.
 */
#include "toolkit/commands/ShortcutManager.h"

#include "framework/CFrameWnd.h"
#include "toolkit/common/PropExchange.h"

namespace {

WtpAccelEntry EntryOf(const ACCEL& accel) { return WtpAccelEntry{accel.fVirt, accel.key, accel.cmd}; }

ACCEL AccelOf(const WtpAccelEntry& entry)
{
    ACCEL accel{};
    accel.fVirt = entry.fVirt;
    accel.key = entry.key;
    accel.cmd = entry.cmd;
    return accel;
}

// Nulls the handle after destroying it, so the destructor, Reset and the setters can call this on
// a member that is already empty.
void Destroy(HACCEL& table)
{
    if (table)
        DestroyAcceleratorTable(table);
    table = nullptr;
}

std::vector<WtpAccelEntry> EntriesOf(const ACCEL* entries, int count)
{
    std::vector<WtpAccelEntry> copied;
    for (int i = 0; i < count; ++i)
        copied.push_back(EntryOf(entries[i]));
    return copied;
}

} // namespace

CWtpShortcutManager::CWtpShortcutManager(CWtpShortcutManagerOwner* owner) : m_pOwner(owner) {}

CWtpShortcutManager::~CWtpShortcutManager()
{
    Destroy(m_hAccelTable);
    Destroy(m_hAccelTableReset);
}

std::vector<WtpAccelEntry> CWtpShortcutManager::EntriesOf(HACCEL table)
{
    if (!table)
        return {};
    // The first call, with no buffer, gives the entry count; only the number the second call
    // actually copies is kept.
    std::vector<ACCEL> accels(static_cast<size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
    if (accels.empty())
        return {};
    const int copied = CopyAcceleratorTableW(table, accels.data(), static_cast<int>(accels.size()));
    return ::EntriesOf(accels.data(), copied);
}

HACCEL CWtpShortcutManager::TableOf(const std::vector<WtpAccelEntry>& entries)
{
    // CreateAcceleratorTableW is not called for zero entries; a null handle stands for an empty
    // table throughout.
    if (entries.empty())
        return nullptr;
    std::vector<ACCEL> accels;
    for (const WtpAccelEntry& entry : entries)
        accels.push_back(AccelOf(entry));
    return CreateAcceleratorTableW(accels.data(), static_cast<int>(accels.size()));
}

BOOL CWtpShortcutManager::FindShortcutText(UINT command, CString& text)
{
    HACCEL table = m_hAccelTable;
    // The site frame's table is only read here. It is never destroyed or kept, and a reset table
    // on its own is enough to stop this fallback.
    if (!table && !m_hAccelTableReset) {
        CWnd* site = m_pOwner ? m_pOwner->GetSite() : nullptr;
        if (site && site->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            table = static_cast<CFrameWnd*>(site)->m_hAccelTable;
    }
    if (!table)
        return FALSE;
    return m_keys.FindShortcutText(EntriesOf(table), command, text);
}

CString CWtpShortcutManager::FormatAccel(const ACCEL& entry, int* priority)
{
    return m_keys.FormatAccel(EntryOf(entry), priority);
}

CString CWtpShortcutManager::GetKeyName(UINT virtualKey)
{
    return m_keys.GetKeyName(virtualKey);
}

BOOL CWtpShortcutManager::CanUseAccelerator(const ACCEL& entry)
{
    return m_keys.CanUseAccelerator(EntryOf(entry));
}

void CWtpShortcutManager::DoPropExchange(CWtpPropExchange* exchange)
{
    std::vector<WtpAccelEntry> entries;
    // Storing goes through the virtual GetAcceleratorTable, so a subclass that overrides it
    // decides what is written.
    if (!exchange->IsLoading())
        entries = EntriesOf(GetAcceleratorTable());
    WtpExchangeAccelerators(exchange, entries);
    // A loaded list replaces the working table only. The reset table stays as it was, so Reset
    // still returns to it.
    if (exchange->IsLoading()) {
        std::vector<ACCEL> accels;
        for (const WtpAccelEntry& entry : entries)
            accels.push_back(AccelOf(entry));
        SetAccelerators(accels.data(), static_cast<int>(accels.size()));
    }
}

void CWtpShortcutManager::Reset()
{
    Destroy(m_hAccelTable);
    // The copy is made through an entry vector, so the working and reset handles are separate and
    // each is destroyed on its own.
    m_hAccelTable = TableOf(EntriesOf(m_hAccelTableReset));
}

BOOL CWtpShortcutManager::TranslateAccelerator(HWND window, MSG* message)
{
    if (m_nDisableShortcuts >= 1)
        return FALSE;
    HACCEL table = GetAcceleratorTable();
    return table && TranslateAcceleratorW(window, table, message) != 0;
}

void CWtpShortcutManager::SetAccelerators(const ACCEL* entries, int count)
{
    HACCEL table = TableOf(::EntriesOf(entries, count));
    Destroy(m_hAccelTable);
    m_hAccelTable = table;
}

void CWtpShortcutManager::SetResetAccelerators(const ACCEL* entries, int count)
{
    HACCEL table = TableOf(::EntriesOf(entries, count));
    Destroy(m_hAccelTableReset);
    m_hAccelTableReset = table;
}

BOOL CWtpShortcutManager::KeyMatchesChar(char16_t character, UINT virtualKey)
{
    return m_keys.KeyMatchesChar(character, virtualKey);
}

CString CWtpShortcutManager::GetSystemKeyName(UINT virtualKey)
{
    return m_keys.GetSystemKeyName(virtualKey);
}
