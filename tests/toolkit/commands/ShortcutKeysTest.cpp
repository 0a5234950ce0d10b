/*
 * Tests CWtpShortcutKeys against a fake keyboard port. The fake's scan codes equal the key codes,
 * its system names come from a small map, and its layouts translate keys. The tests cover
 * accelerator text and its priority, key names from the built-in table or the system, the Escape
 * rule, choosing a command's shortcut text, and matching a typed character in any layout. The last
 * three tests run WtpExchangeAccelerators through a real archive, where records are counted raw,
 * and through RecordingExchange, where each entry is a named section.
 */
#include "toolkit/commands/ShortcutKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "../RecordingExchange.h"
#include "framework/CMemFile.h"
#include "framework/Exceptions.h"

namespace {

// A keyboard whose scan codes are the key codes; names are given by
// scan code and what keys type by layout.
class FakeKeyboard : public CWtpKeyboardPort {
public:
    UINT ScanCodeOf(UINT virtualKey) override { return virtualKey; }
    std::u16string KeyNameText(LONG keyParam) override
    {
        lastKeyParam = keyParam;
        // The name is looked up by bits 16 to 23 of the key parameter: 0x01220001 finds 0x22,
        // "PAGE DOWN". The fake ignores bit 24.
        const auto found = names.find((static_cast<UINT>(keyParam) >> 16) & 0xFF);
        return found == names.end() ? std::u16string() : found->second;
    }
    UINT CharOf(UINT virtualKey) override
    {
        // Only A to Z and 0xBA give a character; every other key gives 0.
        return (virtualKey >= 'A' && virtualKey <= 'Z') || virtualKey == 0xBA ? virtualKey : 0;
    }
    char16_t UpperCase(char16_t c) override { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }
    int LayoutCount() override { return static_cast<int>(layouts.size()); }
    std::u16string Translate(UINT virtualKey, int layout, bool shift) override
    {
        const auto found = layouts[layout].find({virtualKey, shift});
        return found == layouts[layout].end() ? std::u16string() : found->second;
    }

    std::map<UINT, std::u16string> names = {
        {0x11, u"CTRL"}, {0x22, u"PAGE DOWN"}, {0xBA, u";"}, {0x2E, u"DELETE"}, {0x70, u"F1"}};
    // A single empty layout to start with; one test adds a second.
    std::vector<std::map<std::pair<UINT, bool>, std::u16string>> layouts{1};
    LONG lastKeyParam = 0;
};

WtpAccelEntry Accel(BYTE flags, WORD key, WORD command = 1) { return WtpAccelEntry{flags, key, command}; }

class ShortcutKeysTest : public ::testing::Test {
protected:
    FakeKeyboard keyboard;
    CWtpShortcutKeys keys{keyboard};
};

TEST_F(ShortcutKeysTest, FormatsEntriesWithTheirPriority) {
    struct Case {
        WtpAccelEntry entry;
        const char16_t* text;
        int priority;
    };
    // As the cases show, any entry with Ctrl has priority 3, Alt alone 2, Shift alone 1, and no
    // modifier 4. Ctrl with Shift still gives 3.
    const Case cases[] = {
        {Accel(wtpAccelVirtKey | wtpAccelControl | wtpAccelShift, 0x74), u"Ctrl+Shift+F5", 3},
        {Accel(wtpAccelVirtKey | wtpAccelAlt, 0x0D), u"Alt+Enter", 2},
        {Accel(wtpAccelVirtKey, 0x2E), u"Del", 4},
        {Accel(wtpAccelVirtKey | wtpAccelShift, 0x41), u"Shift+A", 1},
        // VK_CANCEL names its own modifier.
        {Accel(wtpAccelVirtKey | wtpAccelControl, 0x03), u"Ctrl+Break", 3},
        // Without FVIRTKEY the key is a character; Esc and Tab add nothing.
        {Accel(wtpAccelControl, 'q'), u"Ctrl+q", 3},
        {Accel(wtpAccelControl, 0x1B), u"Ctrl+", 3},
        {Accel(0, 0x09), u"", 4},
        // A key of 0 takes back the last character, and nothing from nothing.
        {Accel(wtpAccelAlt, 0), u"Alt", 2},
        {Accel(0, 0), u"", 4},
    };
    for (const Case& c : cases) {
        int priority = 0;
        EXPECT_EQ(CString(c.text), keys.FormatAccel(c.entry, &priority));
        EXPECT_EQ(c.priority, priority);
    }
}

TEST_F(ShortcutKeysTest, SystemNamesAreCapitalisedAndExtendedForTheNavigationKeys) {
    EXPECT_EQ(CString(u"Ctrl"), keys.GetSystemKeyName(0x11));
    // The parameter is the scan code shifted into bits 16 to 23, plus 1. Page Down also gets
    // 0x01000000. The system's "CTRL" and "PAGE DOWN" come back as "Ctrl" and "Page down". Key
    // 0x03 has no fake name, so it gives an empty string.
    EXPECT_EQ(0x00110001, keyboard.lastKeyParam);
    EXPECT_EQ(CString(u"Page down"), keys.GetSystemKeyName(0x22));
    EXPECT_EQ(0x01220001, keyboard.lastKeyParam);
    EXPECT_EQ(CString(u";"), keys.GetSystemKeyName(0xBA));
    EXPECT_EQ(CString(), keys.GetSystemKeyName(0x03));
}

TEST_F(ShortcutKeysTest, TheTableWinsWhileSystemNamesAreNotPreferred) {
    EXPECT_EQ(CString(u"Page Down"), keys.GetKeyName(0x22));
    EXPECT_EQ(CString(u"Del"), keys.GetKeyName(0x2E));
    // Absent from the table: the system's name.
    EXPECT_EQ(CString(u";"), keys.GetKeyName(0xBA));
    keys.m_bUseSystemKeyNameText = TRUE;
    EXPECT_EQ(CString(u"Page down"), keys.GetKeyName(0x22));
    EXPECT_EQ(CString(u"Delete"), keys.GetKeyName(0x2E));
    // No system name: the table's.
    EXPECT_EQ(CString(u"Num 7"), keys.GetKeyName(0x67));
    EXPECT_EQ(CString(u"Oem Clear"), keys.GetKeyName(0xFE));
    EXPECT_EQ(CString(), keys.GetKeyName(0xE5));
}

TEST_F(ShortcutKeysTest, PlainEscapeIsRefusedUntilAllowed) {
    // Only virtual-key Escape with no modifier is refused. Shift+Escape and Escape as a character
    // (no wtpAccelVirtKey) are accepted.
    EXPECT_FALSE(keys.CanUseAccelerator(Accel(wtpAccelVirtKey, 0x1B)));
    EXPECT_TRUE(keys.CanUseAccelerator(Accel(wtpAccelVirtKey | wtpAccelShift, 0x1B)));
    EXPECT_TRUE(keys.CanUseAccelerator(Accel(0, 0x1B)));
    keys.m_bAllowEscapeShortcut = TRUE;
    EXPECT_TRUE(keys.CanUseAccelerator(Accel(wtpAccelVirtKey, 0x1B)));
}

TEST_F(ShortcutKeysTest, ShortcutTextPrefersThePassedTextThenTheHighestPriority) {
    const std::vector<WtpAccelEntry> table = {Accel(wtpAccelVirtKey | wtpAccelControl, 'S', 7),
                                              Accel(wtpAccelVirtKey, 0x7B, 7), Accel(wtpAccelVirtKey, 0x70, 8)};
    CString text;
    // Command 7 has Ctrl+S (priority 3) and F12 (priority 4), and F12 is chosen. Passed text that
    // matches one of the command's entries is kept; other text is replaced. For a command with no
    // entries the answer is FALSE and the text is cleared.
    EXPECT_TRUE(keys.FindShortcutText(table, 7, text));
    EXPECT_EQ(CString(u"F12"), text);
    text = u"Ctrl+S";
    EXPECT_TRUE(keys.FindShortcutText(table, 7, text));
    EXPECT_EQ(CString(u"Ctrl+S"), text);
    text = u"Alt+X";
    EXPECT_TRUE(keys.FindShortcutText(table, 7, text));
    EXPECT_EQ(CString(u"F12"), text);
    text = u"Ctrl+S";
    EXPECT_FALSE(keys.FindShortcutText(table, 9, text));
    EXPECT_EQ(CString(), text);
}

TEST_F(ShortcutKeysTest, KeyMatchesCharInAnyInstalledLayout) {
    // Case does not matter: 'a' and 'A' both match key 'A'. Keys the fake gives no character, such
    // as 0x70, never match.
    EXPECT_TRUE(keys.KeyMatchesChar(u'a', 'A'));
    EXPECT_TRUE(keys.KeyMatchesChar(u'A', 'A'));
    EXPECT_FALSE(keys.KeyMatchesChar(u'a', 'Q'));
    // A key that gives no character never matches.
    EXPECT_FALSE(keys.KeyMatchesChar(u'\x70', 0x70));
    // A second layout where Q types a, and ; types M with Shift.
    keyboard.layouts.push_back({{{'Q', false}, u"a"}, {{0xBA, true}, u"M"}});
    // With the second layout, Q matches 'a' and 'A', and Shift+0xBA typing "M" matches 'm'.
    EXPECT_TRUE(keys.KeyMatchesChar(u'a', 'Q'));
    EXPECT_TRUE(keys.KeyMatchesChar(u'A', 'Q'));
    EXPECT_TRUE(keys.KeyMatchesChar(u'm', 0xBA));
    EXPECT_FALSE(keys.KeyMatchesChar(u'b', 'Q'));
}

// The command 0xFFFF and the character 'x' show how values are stored as text in the section form.
const std::vector<WtpAccelEntry> kTable = {Accel(wtpAccelVirtKey | wtpAccelControl, 'S', 100),
                                           Accel(wtpAccelVirtKey | wtpAccelShift, 0x7B, 0xFFFF),
                                           Accel(wtpAccelAlt, 'x', 3)};

bool SameTable(const std::vector<WtpAccelEntry>& a, const std::vector<WtpAccelEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].fVirt != b[i].fVirt || a[i].key != b[i].key || a[i].cmd != b[i].cmd)
            return false;
    return true;
}

TEST(ShortcutExchangeTest, ArchiveFormIsTheCountAndRawRecords) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CWtpPropExchangeArchive exchange(ar);
        std::vector<WtpAccelEntry> entries = kTable;
        WtpExchangeAccelerators(&exchange, entries);
        ar.Close();
    }
    // The 20 bytes are a 2-byte count plus 6 bytes for each of the 3 records. `loaded` starts with
    // one entry, which the load replaces.
    EXPECT_EQ(2u + 3 * 6, file.GetLength());
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CWtpPropExchangeArchive exchange(ar);
    std::vector<WtpAccelEntry> loaded = {Accel(0, 1)};
    WtpExchangeAccelerators(&exchange, loaded);
    EXPECT_TRUE(SameTable(kTable, loaded));
}

TEST(ShortcutExchangeTest, SectionFormNamesEveryEntry) {
    auto store = std::make_shared<RecordingExchange::Store>();
    std::vector<WtpAccelEntry> entries = kTable;
    RecordingExchange storing(store, false);
    WtpExchangeAccelerators(&storing, entries);
    // The first entry's flags are stored as "9", the 0xFFFF command as "-1", and 'x' as "120". The
    // loading exchange reads the same shared store back into an equal table.
    EXPECT_EQ(CString(u"3"), (*store)[u"Count"]);
    EXPECT_EQ(CString(u"9"), (*store)[u"Accel0/virt"]);
    EXPECT_EQ(CString(u"-1"), (*store)[u"Accel1/Id"]);
    EXPECT_EQ(CString(u"120"), (*store)[u"Accel2/key"]);
    RecordingExchange loading(store, true);
    std::vector<WtpAccelEntry> loaded;
    WtpExchangeAccelerators(&loading, loaded);
    EXPECT_TRUE(SameTable(kTable, loaded));
}

TEST(ShortcutExchangeTest, CountBeyondTheRecordsHeldIsRefused) {
    // 100 records announced, 120 bytes held: the count alone fits, the
    // records do not.
    std::vector<BYTE> bytes = {100, 0};
    // 100 records of 6 bytes would need 600 bytes, but only 120 follow the count, so endOfFile is
    // thrown. The table keeps its earlier kTable contents.
    bytes.resize(bytes.size() + 120, 0);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CWtpPropExchangeArchive exchange(ar);
    std::vector<WtpAccelEntry> loaded = kTable;
    try {
        WtpExchangeAccelerators(&exchange, loaded);
        ADD_FAILURE() << "loaded";
    } catch (CArchiveException* error) {
        EXPECT_EQ(CArchiveException::endOfFile, error->m_cause);
        error->Delete();
    }
    EXPECT_TRUE(SameTable(kTable, loaded));
}

} // namespace
