/*
 * Turns accelerator entries into display text such as Ctrl+Shift+F5 and answers key questions,
 * sending every system lookup through the keyboard port given to the constructor. The constructor
 * fills a table of key names once. GetKeyName mixes that table with the system's names, and
 * FormatAccel joins modifier and key names. FindShortcutText chooses among a command's entries by
 * FormatAccel's priority. KeyMatchesChar compares a key with a character across the installed
 * layouts, and WtpExchangeAccelerators moves a table in and out of a property exchange in one of
 * two formats.
 */
#include "toolkit/commands/ShortcutKeys.h"

#include <cstdint>
#include <cstring>

#include "framework/CArchive.h"
#include "framework/Exceptions.h"
#include "toolkit/common/PropExchange.h"

namespace {

// Ctrl+Break's key. Its name already holds Ctrl, so FormatAccel spells out no modifiers before it,
// and GetSystemKeyName gives no system name for it, leaving the table's name to be used.
constexpr UINT kVkCancel = 0x03;
constexpr UINT kVkTab = 0x09;
constexpr UINT kVkShift = 0x10;
constexpr UINT kVkControl = 0x11;
constexpr UINT kVkMenu = 0x12;
constexpr UINT kVkEscape = 0x1B;
// Names are cut to 49 characters, one less than this, as a buffer of this size with its terminator
// would hold.
constexpr int kKeyNameChars = 50;

struct KeyName {
    UINT code;
    const char16_t* text;
};

// The keys whose name is not their own character, a function key or a
// number-pad digit.
constexpr KeyName kNamedKeys[] = {
    {0x01, u"Left Button"},  {0x02, u"Right Button"}, {0x03, u"Ctrl+Break"}, {0x04, u"Middle Button"},
    {0x08, u"Backspace"},    {0x09, u"Tab"},          {0x0C, u"Clear"},      {0x0D, u"Enter"},
    {0x10, u"Shift"},        {0x11, u"Ctrl"},         {0x12, u"Alt"},        {0x13, u"Pause"},
    {0x14, u"Caps Lock"},    {0x1B, u"Esc"},          {0x20, u"Space"},      {0x21, u"Page Up"},
    {0x22, u"Page Down"},    {0x23, u"End"},          {0x24, u"Home"},       {0x25, u"Left Arrow"},
    {0x26, u"Up Arrow"},     {0x27, u"Right Arrow"},  {0x28, u"Down Arrow"}, {0x29, u"Select"},
    {0x2A, u"Print"},        {0x2B, u"Execute"},      {0x2C, u"Snapshot"},   {0x2D, u"Ins"},
    {0x2E, u"Del"},          {0x2F, u"Help"},         {0x5B, u"Left Windows"}, {0x5C, u"Right Windows"},
    {0x5D, u"Application"},  {0x6A, u"Num *"},        {0x6B, u"Num +"},      {0x6C, u"Separator"},
    {0x6D, u"Num -"},        {0x6E, u"Num ."},        {0x6F, u"Num /"},      {0x90, u"Num Lock"},
    {0x91, u"Scrl Lock"},    {0xF6, u"Attn"},         {0xF7, u"Crsel"},      {0xF8, u"Exsel"},
    {0xF9, u"Ereof"},        {0xFA, u"Play"},         {0xFB, u"Zoom"},       {0xFC, u"No Name"},
    {0xFD, u"Pa1"},          {0xFE, u"Oem Clear"},
};

bool IsLowerLetter(char16_t c) { return c >= u'a' && c <= u'z'; }

} // namespace

// Virtual-key codes of digits and capital letters equal their characters, so those keys are named
// by themselves. F1 to F12 start at 0x70 and Num 0 to Num 9 at 0x60. The fixed table goes in last,
// so its text would win on any shared code.
CWtpShortcutKeys::CWtpShortcutKeys(CWtpKeyboardPort& keyboard) : m_keyboard(keyboard)
{
    for (char16_t c = u'0'; c <= u'9'; ++c)
        m_keyNames[c] = CString(c, 1);
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        m_keyNames[c] = CString(c, 1);
    for (int i = 0; i < 12; ++i) {
        CString name;
        name.Format(u"F%d", i + 1);
        m_keyNames[0x70 + i] = name;
    }
    for (int i = 0; i < 10; ++i) {
        CString name;
        name.Format(u"Num %d", i);
        m_keyNames[0x60 + i] = name;
    }
    for (const KeyName& key : kNamedKeys)
        m_keyNames[key.code] = key.text;
}

CString CWtpShortcutKeys::FormatAccel(const WtpAccelEntry& entry, int* priority) const
{
    CString text;
    // Appends a key name and, for a modifier, the joining plus; a key with no name adds nothing,
    // not even the plus.
    auto addName = [&](UINT code, bool plus) {
        const CString name = GetKeyName(code);
        if (name.IsEmpty())
            return;
        text += name;
        if (plus)
            text += u"+";
    };
    if (entry.key != kVkCancel) {
        if (entry.fVirt & wtpAccelControl)
            addName(kVkControl, true);
        if (entry.fVirt & wtpAccelShift)
            addName(kVkShift, true);
        if (entry.fVirt & wtpAccelAlt)
            addName(kVkMenu, true);
    }
    // With the virtual-key flag the key is named. Otherwise the key is a character code and its
    // low byte is shown as it is, while a zero key leaves only the modifiers, with the trailing
    // plus removed. Example, with the table's names: Control|VirtKey with key 0x74 gives Ctrl+F5,
    // and Control with key 0 gives Ctrl.
    if (entry.fVirt & wtpAccelVirtKey) {
        addName(entry.key, false);
    } else if (entry.key == 0) {
        if (!text.IsEmpty())
            text.Delete(text.GetLength() - 1, 1);
    } else if (entry.key != kVkEscape && entry.key != kVkTab) {
        text += CString(static_cast<char16_t>(entry.key & 0xFF), 1);
    }
    // The rank depends on the flags alone, not on the key or on whether its text came out empty.
    if (priority) {
        if (entry.fVirt & wtpAccelControl)
            *priority = 3;
        else if (entry.fVirt & wtpAccelAlt)
            *priority = 2;
        else if (entry.fVirt & wtpAccelShift)
            *priority = 1;
        else
            *priority = 4;
    }
    return text;
}

// With the system names flag set, the system's name comes first and the table's is the fallback,
// the reverse of the clear case. A key that neither knows gives an empty name, which FormatAccel
// leaves out.
CString CWtpShortcutKeys::GetKeyName(UINT virtualKey) const
{
    CString name;
    if (m_bUseSystemKeyNameText)
        name = GetSystemKeyName(virtualKey);
    if (name.IsEmpty()) {
        const auto found = m_keyNames.find(virtualKey);
        if (found != m_keyNames.end())
            name = found->second;
    }
    if (name.IsEmpty() && !m_bUseSystemKeyNameText)
        name = GetSystemKeyName(virtualKey);
    return name;
}

CString CWtpShortcutKeys::GetSystemKeyName(UINT virtualKey) const
{
    if (virtualKey == kVkCancel)
        return CString();
    // Built like a key message's lParam: the scan code from bit 16 up and a repeat count of 1.
    LONG keyParam = static_cast<LONG>((m_keyboard.ScanCodeOf(virtualKey) << 16) + 1);
    // Page Up to Help sit on the extended keys.
    if (virtualKey >= 0x21 && virtualKey <= 0x2F)
        keyParam |= 0x01000000;
    std::u16string name = m_keyboard.KeyNameText(keyParam);
    if (name.size() >= kKeyNameChars)
        name.resize(kKeyNameChars - 1);
    // Only ASCII capitals are lowered. Then the first ASCII lowercase letter is raised, even when
    // it is not the first character, so PAGE UP becomes Page up.
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    for (char16_t& c : name)
        if (IsLowerLetter(c)) {
            c = static_cast<char16_t>(c - u'a' + u'A');
            break;
        }
    return CString(name.c_str());
}

BOOL CWtpShortcutKeys::CanUseAccelerator(const WtpAccelEntry& entry) const
{
    // Esc with any modifier, or Esc given as a character code rather than a virtual key, stays
    // usable whatever the flag.
    const bool plainEscape = (entry.fVirt & wtpAccelVirtKey) &&
                             !(entry.fVirt & (wtpAccelShift | wtpAccelControl | wtpAccelAlt)) &&
                             entry.key == kVkEscape;
    return !(plainEscape && !m_bAllowEscapeShortcut);
}

// Ranks each of the command's entries through FormatAccel. Only a strictly higher priority
// replaces the best, so on a tie the first entry wins. Example: entries Ctrl+S (3) and F12 (4)
// with an empty text give F12, but a text of Ctrl+S is kept because it matches an entry.
BOOL CWtpShortcutKeys::FindShortcutText(const std::vector<WtpAccelEntry>& table, UINT command,
                                        CString& text) const
{
    bool found = false;
    bool passedTextIsOne = false;
    int bestPriority = 0;
    CString best;
    for (const WtpAccelEntry& entry : table) {
        if (entry.cmd != command)
            continue;
        int priority = 0;
        const CString entryText = FormatAccel(entry, &priority);
        if (entryText == text)
            passedTextIsOne = true;
        if (!found || priority > bestPriority) {
            best = entryText;
            bestPriority = priority;
        }
        found = true;
    }
    if (!found) {
        text.Empty();
        return FALSE;
    }
    if (!passedTextIsOne)
        text = best;
    return TRUE;
}

BOOL CWtpShortcutKeys::KeyMatchesChar(char16_t character, UINT virtualKey) const
{
    // A key that gives no character in the current layout never matches.
    if ((m_keyboard.CharOf(virtualKey) & 0xFFFF) == 0)
        return FALSE;
    // Letter and digit keys have codes equal to their capital characters, so either a or A against
    // 0x41 matches here.
    if (virtualKey == character || virtualKey == m_keyboard.UpperCase(character))
        return TRUE;
    const int layouts = m_keyboard.LayoutCount();
    // With a single layout, the direct comparison above is the only test.
    if (layouts < 2)
        return FALSE;
    const char16_t upper = m_keyboard.UpperCase(character);
    // Tries every layout, first unshifted and then shifted. A key that types exactly one character
    // matches when that character equals the given one or equals it ignoring case.
    for (int layout = 0; layout < layouts; ++layout)
        for (bool shift : {false, true}) {
            const std::u16string typed = m_keyboard.Translate(virtualKey, layout, shift);
            if (typed.size() == 1 && (typed[0] == character || m_keyboard.UpperCase(typed[0]) == upper))
                return TRUE;
        }
    return FALSE;
}

void WtpExchangeAccelerators(CWtpPropExchange* exchange, std::vector<WtpAccelEntry>& entries)
{
    constexpr UINT kRecordBytes = sizeof(WtpAccelEntry);
    // Over an archive, the records go as raw 6-byte blocks after their count, so the stored bytes
    // follow WtpAccelEntry's layout, padding byte included.
    if (exchange->IsArchiveBacked()) {
        if (!exchange->IsLoading()) {
            exchange->WriteCount(static_cast<DWORD>(entries.size()));
            exchange->Write(u"Data", reinterpret_cast<const BYTE*>(entries.data()),
                            static_cast<UINT>(entries.size() * kRecordBytes));
            return;
        }
        const DWORD count = exchange->ReadCount();
        // The product in 64 bits, checked before anything is allocated.
        const uint64_t bytes = uint64_t{count} * kRecordBytes;
        exchange->GetArchive(u"Data")->EnsureAvailable(bytes);
        std::vector<WtpAccelEntry> loaded(count);
        // A short read throws before the swap, so entries keeps its old contents when loading
        // fails.
        if (exchange->Read(u"Data", reinterpret_cast<BYTE*>(loaded.data()), static_cast<UINT>(bytes)) != bytes)
            AfxThrowArchiveException(CArchiveException::endOfFile, nullptr);
        entries.swap(loaded);
        return;
    }
    CWtpPropExchangeEnumerator enumerator(exchange, u"Accel");
    UINT position = enumerator.GetPosition(static_cast<DWORD>(entries.size()), FALSE);
    std::vector<WtpAccelEntry> loaded;
    size_t index = 0;
    while (position) {
        CWtpPropExchangeSection section(enumerator.GetNext(position));
        // Each field starts at 0. When storing, the fields are taken from the caller's entries in
        // order.
        WtpAccelEntry entry{};
        if (!exchange->IsLoading())
            entry = entries[index++];
        // Id and key travel as shorts. The casts keep the same 16 bits, so command 0xFFFF is
        // written as -1 and read back as 0xFFFF.
        short id = static_cast<short>(entry.cmd);
        short key = static_cast<short>(entry.key);
        PX_Short(section.Get(), u"Id", id, 0);
        PX_Byte(section.Get(), u"virt", entry.fVirt, 0);
        PX_Short(section.Get(), u"key", key, 0);
        entry.cmd = static_cast<WORD>(id);
        entry.key = static_cast<WORD>(key);
        if (exchange->IsLoading())
            loaded.push_back(entry);
    }
    // Loaded entries replace the caller's only after every section has been read.
    if (exchange->IsLoading())
        entries.swap(loaded);
}
