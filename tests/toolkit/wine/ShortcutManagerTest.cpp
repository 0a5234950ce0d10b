// The shortcut manager under Wine: accelerator tables made, copied, reset
// and translated, the frame's table as a fallback, the stored table, and
// the system's key names through the keyboard port.
#include <windows.h>

#include <string>

#include "framework/CFrameWnd.h"
#include "framework/CMemFile.h"
#include "toolkit/commands/ShortcutManager.h"
#include "toolkit/common/PropExchange.h"
#include "winelib/WineCheck.h"

namespace {

constexpr WORD kSave = 101;
constexpr WORD kHelp = 102;

// Turns a CString into a std::u16string for comparison with u"" literals.
std::u16string Text(const CString& text) { return static_cast<const char16_t*>(text); }

// An owner whose site starts null, so the manager has no frame table to fall back on until a test
// sets one.
class StandInBars : public CWtpShortcutManagerOwner {
public:
    CWnd* GetSite() const override { return site; }
    CWnd* site = nullptr;
};

// kCtrlS and kF12 both give kSave, so lookups of kSave depend on which table answers.
const ACCEL kCtrlS = {FVIRTKEY | FCONTROL, 'S', kSave};
const ACCEL kF12 = {FVIRTKEY, VK_F12, kSave};
const ACCEL kF1 = {FVIRTKEY, VK_F1, kHelp};

// The last WM_COMMAND id CommandProc saw; PressS clears it before each press.
UINT g_command = 0;

LRESULT CALLBACK CommandProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_command = LOWORD(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CommandWindow()
{
    // Registered once per process by a static initializer; later calls reuse the class.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = CommandProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ShortcutTarget";
        return RegisterClassW(&windowClass) != 0;
    }();
    CHECK(registered);
    // Each call makes a new window without WS_VISIBLE; the caller destroys it.
    return CreateWindowExW(0, L"ShortcutTarget", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Ctrl held (or not) for the calling thread, as TranslateAccelerator reads it.
void HoldControl(bool held)
{
    BYTE state[256] = {};
    // Reads the current state first so only Ctrl changes; the high bit 0x80 marks a key as down.
    GetKeyboardState(state);
    state[VK_CONTROL] = held ? 0x80 : 0;
    SetKeyboardState(state);
}

BOOL PressS(CWtpShortcutManager& manager, HWND window)
{
    MSG message{};
    message.hwnd = window;
    message.message = WM_KEYDOWN;
    message.wParam = 'S';
    // lParam carries a repeat count of 1 and the key's scan code from bit 16 up, as a real
    // WM_KEYDOWN does.
    message.lParam = 1 | (MapVirtualKeyW('S', MAPVK_VK_TO_VSC) << 16);
    g_command = 0;
    // TranslateAccelerator delivers WM_COMMAND without a pump, so g_command can be checked right
    // after it returns.
    return manager.TranslateAccelerator(window, &message);
}

WINE_TEST(CtrlSBecomesItsCommandUnlessDisabled) {
    StandInBars bars;
    CWtpShortcutManager manager(&bars);
    const ACCEL entries[] = {kCtrlS, kF1};
    manager.SetAccelerators(entries, 2);
    HWND window = CommandWindow();
    HoldControl(true);
    CHECK(PressS(manager, window));
    CHECK_EQ(static_cast<UINT>(kSave), g_command);
    // A nonzero disable count blocks translation, and no command arrives.
    manager.m_nDisableShortcuts = 1;
    CHECK(!PressS(manager, window));
    CHECK_EQ(0u, g_command);
    manager.m_nDisableShortcuts = 0;
    HoldControl(false);
    // Without Ctrl, S matches neither entry.
    CHECK(!PressS(manager, window));
    // No entries: no working table, nothing translated.
    HoldControl(true);
    // A count of 0 leaves no working table, though the array is valid.
    manager.SetAccelerators(entries, 0);
    CHECK(manager.GetAcceleratorTable() == nullptr);
    CHECK(!PressS(manager, window));
    HoldControl(false);
    DestroyWindow(window);
}

WINE_TEST(ResetGoesBackToTheResetTable) {
    StandInBars bars;
    CWtpShortcutManager manager(&bars);
    const ACCEL resetEntries[] = {kF12};
    manager.SetResetAccelerators(resetEntries, 1);
    const ACCEL working[] = {kF1};
    manager.SetAccelerators(working, 1);
    CString text;
    // kSave is only in the reset table, so the working table misses it until Reset brings the
    // reset table back.
    CHECK(!manager.FindShortcutText(kSave, text));
    manager.Reset();
    CHECK(manager.FindShortcutText(kSave, text));
    CHECK_EQ(std::u16string(u"F12"), Text(text));
    text = u"kept";
    // A miss in an existing table empties text rather than leaving "kept".
    CHECK(!manager.FindShortcutText(kHelp, text));
    CHECK_EQ(std::u16string(), Text(text));
}

WINE_TEST(TheFramesTableServesAManagerWithoutTables) {
    StandInBars bars;
    CWtpShortcutManager manager(&bars);
    CString text = u"unchanged";
    // With no table anywhere, the text is left as it was, unlike a miss in an existing table.
    CHECK(!manager.FindShortcutText(kSave, text));
    CHECK_EQ(std::u16string(u"unchanged"), Text(text));
    CFrameWnd frame;
    const ACCEL frameEntries[] = {kCtrlS, kF12};
    // CreateAcceleratorTableW takes a non-const pointer, hence the cast; the table is destroyed by
    // hand at the end.
    frame.m_hAccelTable = CreateAcceleratorTableW(const_cast<ACCEL*>(frameEntries), 2);
    bars.site = &frame;
    text.Empty();
    CHECK(manager.FindShortcutText(kSave, text));
    // The frame's table maps kSave to both Ctrl+S and F12, and F12 is the expected text.
    CHECK_EQ(std::u16string(u"F12"), Text(text));
    // A reset table without a working one answers nothing.
    const ACCEL resetEntries[] = {kF1};
    manager.SetResetAccelerators(resetEntries, 1);
    text = u"unchanged";
    CHECK(!manager.FindShortcutText(kSave, text));
    CHECK_EQ(std::u16string(u"unchanged"), Text(text));
    DestroyAcceleratorTable(frame.m_hAccelTable);
    frame.m_hAccelTable = nullptr;
}

WINE_TEST(TheStoredTableLoadsIntoAnotherManager) {
    StandInBars bars;
    CWtpShortcutManager stored(&bars);
    const ACCEL entries[] = {kCtrlS, kF1};
    stored.SetAccelerators(entries, 2);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CWtpPropExchangeArchive exchange(ar);
        stored.DoPropExchange(&exchange);
        ar.Close();
    }
    // The expected 14 bytes are written as 2 + 2 * 6: one 6-byte ACCEL for each of the two
    // entries, plus 2.
    CHECK_EQ(static_cast<ULONGLONG>(2 + 2 * 6), static_cast<ULONGLONG>(file.GetLength()));
    file.SeekToBegin();
    // Reads the same memory file from its start into a fresh manager with the same owner.
    CArchive ar(&file, CArchive::load);
    CWtpPropExchangeArchive exchange(ar);
    CWtpShortcutManager loaded(&bars);
    loaded.DoPropExchange(&exchange);
    CString text;
    CHECK(loaded.FindShortcutText(kSave, text));
    CHECK_EQ(std::u16string(u"Ctrl+S"), Text(text));
    CHECK(loaded.FindShortcutText(kHelp, text));
    CHECK_EQ(std::u16string(u"F1"), Text(text));
}

WINE_TEST(KeyNamesComeFromTheTableThenTheSystem) {
    StandInBars bars;
    CWtpShortcutManager manager(&bars);
    // The system spells "Page down", while GetKeyName's own table below gives "Page Down".
    CHECK_EQ(std::u16string(u"Page down"), Text(manager.GetSystemKeyName(VK_NEXT)));
    CHECK_EQ(std::u16string(u"Ctrl"), Text(manager.GetSystemKeyName(VK_CONTROL)));
    CHECK_EQ(std::u16string(u"Delete"), Text(manager.GetSystemKeyName(VK_DELETE)));
    CHECK_EQ(std::u16string(u";"), Text(manager.GetKeyName(0xBA)));
    CHECK_EQ(std::u16string(u"Page Down"), Text(manager.GetKeyName(VK_NEXT)));
    manager.SetUseSystemKeyNameText(TRUE);
    // With system names switched on, GetKeyName gives the system's spelling.
    CHECK_EQ(std::u16string(u"Page down"), Text(manager.GetKeyName(VK_NEXT)));
    // The expected text puts Ctrl before Shift and the key last.
    CHECK_EQ(std::u16string(u"Ctrl+Shift+F5"),
             Text(manager.FormatAccel(ACCEL{FVIRTKEY | FCONTROL | FSHIFT, VK_F5, 1})));
}

WINE_TEST(KeysMatchTheirCharactersInTheOneLayout) {
    StandInBars bars;
    CWtpShortcutManager manager(&bars);
    // The checks rely on exactly one installed layout, so each key has one character to compare
    // with.
    CHECK_EQ(1, static_cast<int>(GetKeyboardLayoutList(0, nullptr)));
    CHECK(manager.KeyMatchesChar(u'f', 'F'));
    CHECK(!manager.KeyMatchesChar(u'f', 'G'));
    // A function key does not match the character f, though the letter key F does.
    CHECK(!manager.KeyMatchesChar(u'f', VK_F1));
}

} // namespace
