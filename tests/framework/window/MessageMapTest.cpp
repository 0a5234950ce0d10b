// Dispatch through message maps, reflection to the child, routing through a
// chain of targets, the handler-information query and idle update.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "TestWindows.h"
#include "framework/CDC.h"
#include "framework/EntryBarrier.h"
#include "support/LogCapture.h"
#include "winelib/WineCheck.h"

namespace {

// The Family creates its two children with these ids, and SendFromChild finds each child again by
// id through GetDlgItem, so the two ids must differ.
constexpr UINT kReflectingId = 11;
constexpr UINT kPlainId = 12;
// Only BaseParent maps this command, so when a WM_COMMAND with it reaches OnCustomize, the lookup
// has fallen back from Parent's map to its base class's map.
constexpr UINT kCustomize = 35001;
// The child's and the parent's colour handlers return different brush values, and the cases only
// compare them, so the result of a WM_CTLCOLOR* send shows which handler answered.
const HBRUSH kChildBrush = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(0x51));
const HBRUSH kParentBrush = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(0x52));
// Parent's handler for this message throws, so sending it tests the catch at the window
// procedure's entry.
constexpr UINT kThrowMessage = WM_APP + 5;

// A control that handles its own notifications.
class ReflectingChild : public CWnd {
public:
    void DrawItem(DRAWITEMSTRUCT*) { Note("child:draw"); }
    // Fills in a height, but the reflected case checks only the log and the TRUE result of the
    // send.
    void MeasureItem(MEASUREITEMSTRUCT* item) { item->itemHeight = 17; Note("child:measure"); }
    void DeleteItem(DELETEITEMSTRUCT*) { Note("child:delete"); }
    // Returns -1, and the reflected WM_COMPAREITEM case expects this value back as the send's
    // result, while the other three reflected owner-draw cases expect TRUE.
    int CompareItem(COMPAREITEMSTRUCT*) { Note("child:compare"); return -1; }
    // Static controls only: other kinds stay with the parent.
    HBRUSH CtlColor(CDC*, UINT kind) { Note("child:ctlcolor"); return kind == CTLCOLOR_STATIC ? kChildBrush : nullptr; }

protected:
    void OnChange() { Note("child:EN_CHANGE"); }
    void OnClicked() { Note("child:STN_CLICKED"); }
    // Writes 5 so the reflected NM_CLICK case can tell this result from the 9 that the parent's
    // handler writes.
    void OnClick(NMHDR*, LRESULT* result) { Note("child:NM_CLICK"); *result = 5; }
    // Disables (0) and checks (1), which the idle-update test expects when it offers the reflected
    // update code to this control directly.
    void OnUpdateReflected(CCmdUI* ui) { ui->Enable(FALSE); ui->SetCheck(1); }
    DECLARE_MESSAGE_MAP()
};

// Each reflect entry lets the child take a notification that its parent receives about it;
// EN_KILLFOCUS has no entry, so the case for it expects an empty log.
BEGIN_MESSAGE_MAP(ReflectingChild, CWnd)
    ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
    ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
    ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
    ON_UPDATE_COMMAND_UI_REFLECT(OnUpdateReflected)
    ON_WM_DRAWITEM_REFLECT()
    ON_WM_MEASUREITEM_REFLECT()
    ON_WM_DELETEITEM_REFLECT()
    ON_WM_COMPAREITEM_REFLECT()
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// The next target in the parent's command route.
class Document : public CCmdTarget {
protected:
    void OnSave() { Note("document:save"); }
    // Sets check 2 and never calls Enable, so the idle-update case for id 300 expects enabled to
    // stay at -1.
    void OnUpdateSave(CCmdUI* ui) { ui->SetCheck(2); }
    DECLARE_MESSAGE_MAP()
};

// Id 300 appears in neither Parent map, so OnSave runs only if Parent::OnCmdMsg passes the command
// on to the document.
BEGIN_MESSAGE_MAP(Document, CCmdTarget)
    ON_COMMAND(300, OnSave)
    ON_UPDATE_COMMAND_UI(300, OnUpdateSave)
END_MESSAGE_MAP()

class BaseParent : public CWnd {
protected:
    void OnCustomize() { Note("parent:customize"); }
    // Adds the two parameters: 5 and 7 give 12, and 1 and 2 give 3, which the tests check.
    LRESULT OnSum(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam) + lParam; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseParent, CWnd)
    ON_COMMAND(kCustomize, OnCustomize)
    ON_MESSAGE(WM_APP + 1, OnSum)
END_MESSAGE_MAP()

UINT g_registeredMessage = RegisterWindowMessageW(L"TpnFrameworkTestMessage");

class Parent : public BaseParent {
public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override
    {
        // The || short-circuits, so the document is asked only when the window's own maps, base
        // class included, have no handler. The same info is passed on, so a handler query can
        // report the document as the target.
        return BaseParent::OnCmdMsg(id, code, extra, info) || m_document.OnCmdMsg(id, code, extra, info);
    }
    // Held by value, so it lives exactly as long as the window object does.
    Document m_document;

protected:
    void OnCommand100() { Note("parent:100"); }
    void OnUpdate100(CCmdUI* ui) { ui->Enable(TRUE); ui->SetCheck(1); }
    // Gets the id as its argument, so ids 200 and 209 log range200 and range209.
    void OnRange(UINT id) { Note("parent:range" + std::to_string(id)); }
    void OnPlainChange() { Note("parent:EN_CHANGE"); }
    void OnPlainClick(NMHDR*, LRESULT* result) { Note("parent:NM_CLICK"); *result = 9; }
    // Returns 7 for any owner-draw message that the child did not take by reflection.
    LRESULT OnItem(WPARAM, LPARAM) { Note("parent:item"); return 7; }
    LRESULT OnCtlColor(WPARAM, LPARAM) { Note("parent:ctlcolor"); return reinterpret_cast<LRESULT>(kParentBrush); }
    LRESULT OnRegistered(WPARAM, LPARAM) { return 77; }
    LRESULT OnThrow(WPARAM, LPARAM) { throw std::runtime_error("handler gave up"); }
    DECLARE_MESSAGE_MAP()
};

// The range covers 200 to 209 inclusive: 209 reaches OnRange and 210 reaches nothing. The
// EN_CHANGE and NM_CLICK entries match only kPlainId, so the reflecting child's notifications
// never land here.
BEGIN_MESSAGE_MAP(Parent, BaseParent)
    ON_COMMAND(100, OnCommand100)
    ON_UPDATE_COMMAND_UI(100, OnUpdate100)
    ON_COMMAND_RANGE(200, 209, OnRange)
    ON_CONTROL(EN_CHANGE, kPlainId, OnPlainChange)
    ON_NOTIFY(NM_CLICK, kPlainId, OnPlainClick)
    ON_MESSAGE(WM_DRAWITEM, OnItem)
    ON_MESSAGE(WM_MEASUREITEM, OnItem)
    ON_MESSAGE(WM_DELETEITEM, OnItem)
    ON_MESSAGE(WM_COMPAREITEM, OnItem)
    ON_MESSAGE(WM_CTLCOLORSTATIC, OnCtlColor)
    ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColor)
    ON_REGISTERED_MESSAGE(g_registeredMessage, OnRegistered)
    ON_MESSAGE(kThrowMessage, OnThrow)
END_MESSAGE_MAP()

// A parent with one reflecting and one plain child.
struct Family {
    Family()
    {
        // The parent is created first because the children need its HWND.
        CHECK(CreateTestWindow(parent));
        CHECK(CreateTestWindow(reflecting, parent.m_hWnd, kReflectingId));
        CHECK(CreateTestWindow(plain, parent.m_hWnd, kPlainId));
        // Empties the log so that anything logged during creation does not enter the cases'
        // comparisons.
        HandlerLog().clear();
    }
    // Members are destroyed in reverse order of declaration, so the children's objects go before
    // the parent's.
    Parent parent;
    ReflectingChild reflecting;
    CWnd plain;
};

// An owner-draw record of a control (WM_MEASUREITEM's names no window).
template <class Item>
LRESULT SendItem(HWND parent, UINT message, UINT id, UINT type, HWND child)
{
    // Zeroed, so every field the helper does not set is 0.
    Item item{};
    item.CtlType = type;
    item.CtlID = id;
    // Only record types that have a window field compile this assignment, so a measure record
    // identifies the control by CtlID and the wParam id alone.
    if constexpr (requires { item.hwndItem; })
        item.hwndItem = child;
    return SendMessageW(parent, message, id, reinterpret_cast<LPARAM>(&item));
}

// Sends what a child control of that id sends its parent.
LRESULT SendFromChild(Family& family, UINT id, UINT message, UINT code)
{
    // Looks the child up by its control id, so the sent message names the same window the
    // framework finds under that id.
    const HWND child = GetDlgItem(family.parent.m_hWnd, static_cast<int>(id));
    const HWND parent = family.parent.m_hWnd;
    switch (message) {
    case WM_COMMAND:
        // The low word carries the control id and the high word the notification code; lParam is
        // the control's handle.
        return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(child));
    case WM_NOTIFY: {
        // Fills hwndFrom, idFrom and code, in that order.
        NMHDR header{child, id, code};
        return SendMessageW(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
    }
    case WM_DRAWITEM:
        return SendItem<DRAWITEMSTRUCT>(parent, message, id, ODT_BUTTON, child);
    case WM_MEASUREITEM:
        return SendItem<MEASUREITEMSTRUCT>(parent, message, id, ODT_LISTBOX, child);
    case WM_DELETEITEM:
        return SendItem<DELETEITEMSTRUCT>(parent, message, id, ODT_LISTBOX, child);
    case WM_COMPAREITEM:
        return SendItem<COMPAREITEMSTRUCT>(parent, message, id, ODT_LISTBOX, child);
    default:  // the CTLCOLOR family
        // wParam would carry the device context and is left 0 here; lParam is the control, which
        // decides whether the child reflects the message.
        return SendMessageW(parent, message, 0, reinterpret_cast<LPARAM>(child));
    }
}

}  // namespace

WINE_TEST(WindowMessagesCommandsAndRangesReachTheirHandlers) {
    Family family;
    const HWND parent = family.parent.m_hWnd;
    // OnSum lives in BaseParent's map, so 5+7=12 proves that Parent dispatches through its base
    // class's map.
    CHECK_EQ(LRESULT{12}, SendMessageW(parent, WM_APP + 1, 5, 7));
    // The registered message's number is known only at run time, so this entry is matched against
    // the global value.
    CHECK_EQ(LRESULT{77}, SendMessageW(parent, g_registeredMessage, 0, 0));
    SendMessageW(parent, WM_COMMAND, 100, 0);
    // A nonzero high word still matches the range entry as id 200.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(200, 1), 0);  // an accelerator
    SendMessageW(parent, WM_COMMAND, 209, 0);
    SendMessageW(parent, WM_COMMAND, 210, 0);  // nobody's
    SendMessageW(parent, WM_COMMAND, kCustomize, 0);  // the base class's map
    // The command to 210 adds nothing, so the log holds four entries, in the order they were sent.
    CHECK_EQ(std::string("parent:100 parent:range200 parent:range209 parent:customize"), HandlerLog());
}

WINE_TEST(ChildNotificationsAreReflectedAndTheRestReachTheParent) {
    struct Case {
        UINT id;
        UINT message;
        UINT code;
        const char* log;
        LRESULT result;
    };
    // The reflected owner-draw cases expect TRUE although their handlers return void; the compare
    // case expects the child's own -1.
    const Case cases[] = {
        {kReflectingId, WM_COMMAND, EN_CHANGE, "child:EN_CHANGE", 0},
        {kReflectingId, WM_COMMAND, STN_CLICKED, "child:STN_CLICKED", 0},
        {kPlainId, WM_COMMAND, EN_CHANGE, "parent:EN_CHANGE", 0},
        // A code the child has no handler for goes on to the parent.
        {kReflectingId, WM_COMMAND, EN_KILLFOCUS, "", 0},
        {kReflectingId, WM_NOTIFY, static_cast<UINT>(NM_CLICK), "child:NM_CLICK", 5},
        {kPlainId, WM_NOTIFY, static_cast<UINT>(NM_CLICK), "parent:NM_CLICK", 9},
        {kReflectingId, WM_DRAWITEM, 0, "child:draw", TRUE},
        {kPlainId, WM_DRAWITEM, 0, "parent:item", 7},
        {kReflectingId, WM_MEASUREITEM, 0, "child:measure", TRUE},
        {kPlainId, WM_MEASUREITEM, 0, "parent:item", 7},
        {kReflectingId, WM_DELETEITEM, 0, "child:delete", TRUE},
        {kPlainId, WM_DELETEITEM, 0, "parent:item", 7},
        {kReflectingId, WM_COMPAREITEM, 0, "child:compare", -1},
        {kPlainId, WM_COMPAREITEM, 0, "parent:item", 7},
        {kReflectingId, WM_CTLCOLORSTATIC, 0, "child:ctlcolor", reinterpret_cast<LRESULT>(kChildBrush)},
        // The child answers no brush for an edit: the parent's handler colours it.
        {kReflectingId, WM_CTLCOLOREDIT, 0, "child:ctlcolor parent:ctlcolor", reinterpret_cast<LRESULT>(kParentBrush)},
        {kPlainId, WM_CTLCOLORSTATIC, 0, "parent:ctlcolor", reinterpret_cast<LRESULT>(kParentBrush)},
    };
    Family family;
    for (const Case& c : cases) {
        HandlerLog().clear();
        // One Family serves every case; the log is cleared before each send, so each comparison
        // sees only that send's handlers.
        const LRESULT result = SendFromChild(family, c.id, c.message, c.code);
        CHECK_EQ(std::string(c.log), HandlerLog());
        CHECK_EQ(c.result, result);
    }
}

WINE_TEST(CommandsRouteThroughTheTargetChainAndAnswerHandlerQueries) {
    Family family;
    // Only the Document maps 300, so this entry shows the command reached the second target in
    // Parent's route.
    SendMessageW(family.parent.m_hWnd, WM_COMMAND, 300, 0);
    CHECK_EQ(std::string("document:save"), HandlerLog());

    HandlerLog().clear();
    struct Query {
        UINT id;
        BOOL found;
        CCmdTarget* target;
    };
    // When info is given, OnCmdMsg fills in the target and the map entry that would handle the
    // command. Id 301 has no handler anywhere, so the zeroed record keeps a null target.
    const Query queries[] = {
        {kCustomize, TRUE, &family.parent},
        {300, TRUE, &family.parent.m_document},
        {301, FALSE, nullptr},
    };
    for (const Query& q : queries) {
        AFX_CMDHANDLERINFO info{};
        CHECK_EQ(q.found, family.parent.OnCmdMsg(q.id, CN_COMMAND, nullptr, &info));
        CHECK(info.pTarget == q.target);
        CHECK_EQ(q.found, info.pEntry != nullptr);
    }
    // Answering ran no handler.
    CHECK_EQ(std::string(), HandlerLog());

    // A notification's result comes back through its record.
    NMHDR header{family.plain.m_hWnd, kPlainId, static_cast<UINT>(NM_CLICK)};
    LRESULT result = 0;
    AFX_NOTIFY notify{&result, &header};
    // The code puts the notification in the low word and the message in the high word;
    // OnPlainClick writes 9 through the result pointer in the AFX_NOTIFY record.
    CHECK(family.parent.OnCmdMsg(kPlainId, MAKELONG(NM_CLICK, WM_NOTIFY), &notify, nullptr));
    CHECK_EQ(LRESULT{9}, result);
}

WINE_TEST(IdleUpdateEnablesAndChecksThroughBothCodes) {
    Family family;
    // The reflected update code offered to the control itself.
    RecordingCmdUI reflected(0);
    // Offered to the child itself, this code reaches OnUpdateReflected, which disables the item
    // and checks it.
    CHECK(family.reflecting.OnCmdMsg(0, static_cast<int>(0xBD11FFFF), &reflected, nullptr));
    CHECK_EQ(0, reflected.enabled);
    CHECK_EQ(1, reflected.checked);
    // Not for a window without that handler.
    RecordingCmdUI unreflected(0);
    // A plain CWnd has no entry for the code, so OnCmdMsg returns FALSE and nothing is recorded.
    CHECK(!family.plain.OnCmdMsg(0, static_cast<int>(0xBD11FFFF), &unreflected, nullptr));

    struct Case {
        UINT id;
        BOOL disableIfNoHandler;
        BOOL handled;
        int enabled;
        int checked;
    };
    // In these cases -1 means never set. 205 lies in the command range but has no update handler,
    // so DoUpdate enables it and reports FALSE; 400 has no handler of either kind.
    const Case cases[] = {
        {100, TRUE, TRUE, 1, 1},     // the update handler
        {300, TRUE, TRUE, -1, 2},    // the chain's update handler, which leaves the enabled state
        {205, TRUE, FALSE, 1, -1},   // a command handler, no update handler
        {400, TRUE, FALSE, 0, -1},   // no handler at all: disabled with the option
        {400, FALSE, FALSE, -1, -1}, // and untouched without it
    };
    for (const Case& c : cases) {
        RecordingCmdUI ui(c.id);
        CHECK_EQ(c.handled, ui.DoUpdate(&family.parent, c.disableIfNoHandler));
        CHECK_EQ(c.enabled, ui.enabled);
        CHECK_EQ(c.checked, ui.checked);
    }

    // The base class acts on a child window.
    RecordingCmdUI control(400);
    // CCmdUI::Enable, which RecordingCmdUI::Enable calls, acts on this window, so the plain child
    // ends up disabled.
    control.m_pOther = &family.plain;
    control.DoUpdate(&family.parent, TRUE);
    CHECK(!IsWindowEnabled(family.plain.m_hWnd));
}

WINE_TEST(AnExceptionInAHandlerIsCaughtAndLogged) {
    tpn_test::LogCapture log;
    Family family;
    // The handler's exception turns into a result of 0 and exactly one log line.
    CHECK_EQ(LRESULT{0}, SendMessageW(family.parent.m_hWnd, kThrowMessage, 0, 0));
    CHECK_EQ(size_t{1}, log.CountContaining("Exception <handler gave up> caught at the entry of AfxWndProc"));
    // The window still works.
    CHECK_EQ(LRESULT{3}, SendMessageW(family.parent.m_hWnd, WM_APP + 1, 1, 2));

    // A framework exception is deleted on the way.
    const LRESULT answer = AfxGuardEntry("test entry", LRESULT{-2}, []() -> LRESULT { AfxThrowMemoryException(); });
    // AfxGuardEntry returns the fallback it was given, -2, when the callable throws.
    CHECK_EQ(LRESULT{-2}, answer);
    CHECK_EQ(size_t{1}, log.CountContaining("Exception <CMemoryException> caught at the entry of test entry"));
}
