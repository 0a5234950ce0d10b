// The control wrappers: each sets and reads its control's state through the
// control's own messages.
#include <windows.h>

#include <string>

#include "TestDialogIds.h"
#include "framework/AfxStartup.h"
#include "framework/AfxState.h"
#include "framework/CMenu.h"
#include "framework/Controls.h"
#include "winelib/WineCheck.h"

namespace {

// Copies the CString's UTF-16 text so CHECK_EQ compares contents, not pointers.
std::u16string Text(const CString& text)
{
    return std::u16string(text.GetString());
}

// A parent for the controls of one case.
struct Parent {
    // A 300x200 popup without WS_VISIBLE, so it is never shown; each case's controls are created
    // as its children.
    Parent() { wnd.CreateEx(0, nullptr, L"parent", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr); }
    CWnd wnd;
};

const RECT kRect{5, 5, 200, 60};

} // namespace

WINE_TEST(ButtonCheckStatesAndStyle)
{
    Parent parent;
    CButton box;
    CHECK(box.Create(L"box", WS_VISIBLE | BS_AUTO3STATE, kRect, &parent.wnd, 10));
    CHECK_EQ(UINT{BS_AUTO3STATE}, box.GetButtonStyle());
    // BS_AUTO3STATE accepts all three states, so each state that is set reads back.
    for (int state : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}) {
        box.SetCheck(state);
        CHECK_EQ(state, box.GetCheck());
    }
    box.SetButtonStyle(BS_AUTOCHECKBOX);
    CHECK_EQ(UINT{BS_AUTOCHECKBOX}, box.GetButtonStyle());
}

WINE_TEST(ListBoxItemsKeepTheirDataThroughInsertAndDelete)
{
    Parent parent;
    CListBox list;
    CHECK(list.Create(WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL, kRect, &parent.wnd, 11));
    CHECK_EQ(0, list.AddString(L"alpha"));
    CHECK_EQ(1, list.AddString(L"gamma"));
    list.SetItemData(0, 100);
    list.SetItemData(1, 300);
    int marker = 0;
    // Inserting at 1 moves gamma to index 2, and its data 300 moves with it.
    CHECK_EQ(1, list.InsertString(1, L"beta"));
    list.SetItemDataPtr(1, &marker);
    CHECK_EQ(3, list.GetCount());
    CHECK_EQ(std::u16string(u"beta"), Text(list.GetText(1)));
    CHECK(list.GetItemDataPtr(1) == &marker);
    CHECK_EQ(DWORD_PTR{300}, list.GetItemData(2));
    // The exact match ignores case, so GAMMA finds gamma at 2; -1 searches from the start.
    CHECK_EQ(2, list.FindStringExact(-1, L"GAMMA"));
    CHECK_EQ(LB_ERR, list.FindStringExact(-1, L"delta"));
    // DeleteString returns the remaining count, 2, and gamma moves to index 1 still holding 300.
    CHECK_EQ(2, list.DeleteString(0));
    CHECK_EQ(DWORD_PTR{300}, list.GetItemData(1));
    CHECK_EQ(1, list.SetCurSel(1));
    CHECK_EQ(1, list.GetCurSel());
    // Out of range: an error and an empty text, never stale memory.
    CHECK_EQ(LB_ERR, list.GetTextLen(7));
    CHECK_EQ(std::u16string(), Text(list.GetText(7)));
    list.ResetContent();
    CHECK_EQ(0, list.GetCount());
    // Emptying the list drops the selection too.
    CHECK_EQ(LB_ERR, list.GetCurSel());
}

WINE_TEST(EditSelectionReplaceAndLimit)
{
    Parent parent;
    CEdit edit;
    CHECK(edit.Create(WS_VISIBLE | ES_AUTOHSCROLL, kRect, &parent.wnd, 12));
    edit.SetWindowText(L"hello world");
    // Units 6 to 11 are world, which ReplaceSel swaps for there.
    edit.SetSel(6, 11);
    int start = -1;
    int end = -1;
    edit.GetSel(start, end);
    CHECK_EQ(6, start);
    CHECK_EQ(11, end);
    edit.ReplaceSel(L"there");
    CHECK_EQ(std::u16string(u"hello there"), Text(edit.GetWindowText()));
    // Only the stored limit is checked, not the existing 11 units.
    edit.LimitText(5);
    CHECK_EQ(UINT{5}, edit.GetLimitText());
    CHECK(edit.SetReadOnly(TRUE));
    CHECK(edit.GetStyle() & ES_READONLY);
}

WINE_TEST(StaticIconAndScrollBarRange)
{
    Parent parent;
    CStatic label;
    CHECK(label.Create(L"", WS_VISIBLE | SS_ICON, kRect, &parent.wnd));
    // A null instance with IDI_APPLICATION loads the system's application icon.
    const HICON icon = LoadIconW(nullptr, reinterpret_cast<const WCHAR*>(IDI_APPLICATION));
    label.SetIcon(icon);
    CHECK(label.GetIcon() == icon);

    CScrollBar bar;
    CHECK(bar.Create(WS_VISIBLE | SBS_HORZ, kRect, &parent.wnd, 13));
    // Range 10 to 90 and position 40, which GetScrollInfo must report.
    bar.SetScrollRange(10, 90);
    bar.SetScrollPos(40);
    SCROLLINFO info{};
    CHECK(bar.GetScrollInfo(&info));
    CHECK_EQ(10, info.nMin);
    CHECK_EQ(90, info.nMax);
    CHECK_EQ(40, info.nPos);
    // A position outside the range is held at its end.
    bar.SetScrollPos(500);
    CHECK_EQ(90, bar.GetScrollPos());
}

WINE_TEST(RichEditTextSelectionAndDefaultFormat)
{
    // Rich edit initialisation runs before the control is created.
    CHECK(AfxInitRichEdit2());
    Parent parent;
    CRichEditCtrl rich;
    CHECK(rich.Create(WS_VISIBLE | ES_MULTILINE, kRect, &parent.wnd, 14));
    rich.SetWindowText(L"first line");
    // A selection of -1,-1 puts the caret at the end, so ReplaceSel appends: 10 + 9 = 19 units.
    rich.SetSel(-1, -1);
    rich.ReplaceSel(L" and more");
    CHECK_EQ(LONG{19}, rich.GetTextLength());
    // An end of -1 takes the range to the end of the text.
    CHECK_EQ(std::u16string(u"first line and more"), Text(rich.GetTextRange(0, -1)));
    // Units 6 to 10 are line, and units 11 to 14 are and.
    rich.SetSel(6, 10);
    CHECK_EQ(std::u16string(u"line"), Text(rich.GetSelText()));
    CHECK_EQ(std::u16string(u"and"), Text(rich.GetTextRange(11, 14)));

    CHARFORMATW format{};
    // dwMask names which fields take effect: bold and the blue colour.
    format.dwMask = CFM_BOLD | CFM_COLOR;
    format.dwEffects = CFE_BOLD;
    format.crTextColor = RGB(0, 0, 255);
    CHECK(rich.SetDefaultCharFormat(format));
    CHARFORMATW read{};
    rich.GetDefaultCharFormat(read);
    CHECK(read.dwEffects & CFE_BOLD);
    CHECK_EQ(RGB(0, 0, 255), read.crTextColor);
}

WINE_TEST(MenuGreyAndDefaultItemsAndLoadedSubmenus)
{
    CMenu menu;
    CHECK(menu.CreatePopupMenu());
    CHECK(menu.AppendMenu(MF_STRING, 1, L"Open"));
    CHECK(menu.AppendMenu(MF_SEPARATOR));
    CHECK(menu.AppendMenu(MF_STRING, 2, L"Quit"));
    CHECK_EQ(3, menu.GetMenuItemCount());
    // EnableMenuItem returns the previous state, enabled, while greying Quit.
    CHECK_EQ(UINT{MF_ENABLED}, menu.EnableMenuItem(2, MF_BYCOMMAND | MF_GRAYED));
    CHECK(menu.GetMenuState(2, MF_BYCOMMAND) & MF_GRAYED);
    CHECK(!(menu.GetMenuState(1, MF_BYCOMMAND) & MF_GRAYED));
    CHECK(menu.SetDefaultItem(1));
    // An argument of 0 asks by command, so the default item's ID 1 comes back.
    CHECK_EQ(UINT{1}, menu.GetDefaultItem(0));
    menu.CheckMenuItem(1, MF_BYCOMMAND | MF_CHECKED);
    CHECK(menu.GetMenuState(1, MF_BYCOMMAND) & MF_CHECKED);
    // The separator takes position 1, so position 2 is Quit.
    CHECK_EQ(std::u16string(u"Quit"), Text(menu.GetMenuString(2, MF_BYPOSITION)));
    // The handle is kept to check that the menu itself is gone after DestroyMenu.
    const HMENU handle = menu.m_hMenu;
    CHECK(menu.DestroyMenu());
    CHECK(!IsMenu(handle));

    CMenu loaded;
    CHECK(loaded.LoadMenu(IDR_TEST_MENU));
    CMenu tray;
    // Attach wraps the first submenu of the loaded menu. ID_TEST_OTHER is its item at position 2
    // and is greyed.
    CHECK(tray.Attach(loaded.GetSubMenu(0)));
    CHECK_EQ(UINT{ID_TEST_OTHER}, tray.GetMenuItemID(2));
    CHECK(tray.GetMenuState(ID_TEST_OTHER, MF_BYCOMMAND) & MF_GRAYED);
    // The submenu belongs to the loaded menu.
    tray.Detach();

    CMenu missing;
    // LoadMenu must fail for 9999 and leave m_hMenu null.
    CHECK(!missing.LoadMenu(9999));
    CHECK(missing.m_hMenu == nullptr);
}

WINE_TEST(ToolTipToolsAddedUpdatedAndRemoved)
{
    // Common controls are initialised before the tooltip is created.
    CHECK(AfxInitCommonControls(0xFF));
    Parent parent;
    CStatic child;
    CHECK(child.Create(L"child", WS_VISIBLE, kRect, &parent.wnd, 15));
    CToolTipCtrl tips;
    CHECK(tips.Create(&parent.wnd));
    CHECK(tips.AddTool(&child, L"whole child"));
    const RECT area{0, 100, 50, 150};
    // An area tool is keyed by the parent window and ID 7, and covers only area.
    CHECK(tips.AddTool(&parent.wnd, L"an area", &area, 7));
    CHECK_EQ(2, tips.GetToolCount());
    CHECK_EQ(std::u16string(u"whole child"), Text(tips.GetText(&child)));
    CHECK_EQ(std::u16string(u"an area"), Text(tips.GetText(&parent.wnd, 7)));
    tips.UpdateTipText(L"changed", &child);
    CHECK_EQ(std::u16string(u"changed"), Text(tips.GetText(&child)));
    // After DelTool only the area tool remains, and the removed child's text reads empty.
    tips.DelTool(&child);
    CHECK_EQ(1, tips.GetToolCount());
    CHECK_EQ(std::u16string(), Text(tips.GetText(&child)));
}

WINE_TEST(StartUpHelpersSucceedUnderWine)
{
    // Each start-up helper must report success before the exit clean-up.
    CHECK(AfxInitCommonControls(0xFF));
    CHECK(AfxSocketInit());
    CHECK(AfxOleInit());
    CHECK(AfxInitRichEdit2());
    CHECK(AfxEnableControlContainer());
    // Sockets and OLE are undone by the exit clean-up of the run.
    AfxRunExitCleanup();
}
