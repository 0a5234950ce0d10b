// Dialogs: modal ones bound to their controls by data exchange, their end
// codes and the nested loop's filtering and idle; a missing template; a
// modeless one hidden and shown again with a modal one opened from it;
// GrayCtlColor; the HTML dialog stand-in.
#include <windows.h>

#include <functional>
#include <string>

#include "TestDialogIds.h"
#include "TestPump.h"
#include "framework/CDHtmlDialog.h"
#include "framework/Controls.h"
#include "framework/DHtmlElements.h"
#include "support/LogCapture.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

// Private message that ScriptedDialog and UpdatePage post to themselves from OnInitDialog, so
// their scripts run from inside DoModal's loop and not before it starts; WM_APP plus an offset
// keeps it out of the system's message range.
constexpr UINT kRunScript = WM_APP + 7;

// Turns a CString into a std::u16string so CHECK_EQ can compare it with u"" literals.
std::u16string Text(const CString& text)
{
    return std::u16string(text.GetString());
}

// A script runs inside the dialog's loop, posted once the dialog is up.
class ScriptedDialog : public CDialog {
public:
    ScriptedDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
    // Called once, with the dialog itself, when kRunScript arrives; if left empty, the dialog
    // waits for something else to end it.
    std::function<void(ScriptedDialog&)> script;
    // Runs at each idle pass of the dialog's loop.
    std::function<void()> onIdle;
    // Counts the WM_KICKIDLE messages the modal loop sent while it had nothing else to do.
    int kickIdles = 0;

    // The base call runs first so data exchange has bound the controls and filled them before the
    // script can look at them. Posting instead of calling keeps the script out of dialog creation:
    // it runs once the loop is pumping.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        PostMessageW(m_hWnd, kRunScript, 0, 0);
        return TRUE;
    }

protected:
    // Does nothing when no script was set, so derived dialogs that only use onIdle still end
    // normally.
    LRESULT OnRunScript(WPARAM, LPARAM)
    {
        if (script)
            script(*this);
        return 0;
    }
    // The count goes up before onIdle runs, so a test can see idle passes even without a callback.
    LRESULT OnKickIdle(WPARAM, LPARAM)
    {
        ++kickIdles;
        if (onIdle)
            onIdle();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ScriptedDialog, CDialog)
    ON_MESSAGE(kRunScript, OnRunScript)
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

class EditDialog : public ScriptedDialog {
public:
    // With no parent the dialog has no owner to disable while it runs.
    explicit EditDialog(CWnd* parent = nullptr) : ScriptedDialog(IDD_TEST_EDIT, parent) {}
    CEdit edit;
    CButton check;
    // Starting values that data exchange copies into the edit and check box at init. They are
    // copied back only when OK accepts the dialog.
    CString text = CString(u"initial");
    int checked = BST_CHECKED;

protected:
    // The same function runs in both directions: at init it fills the controls from the members,
    // and on OK it reads them back. DDX_Control binds the wrappers, so edit and check work as live
    // windows inside a script.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, IDC_TEST_EDIT, edit);
        DDX_Control(dx, IDC_TEST_CHECK, check);
        DDX_Text(dx, IDC_TEST_EDIT, text);
        DDX_Check(dx, IDC_TEST_CHECK, checked);
    }
};

// Posted rather than sent, so the click is handled by the modal loop after the script has
// returned, and not from inside the script's own call.
void Click(CWnd& dialog, int id)
{
    PostMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, id)));
}

} // namespace

WINE_TEST(ModalDialogExchangesItsControlsAndAnswersTheButtonPressed)
{
    // Each row gives the button to click, the code DoModal should return, and the member values
    // expected afterwards.
    struct Case {
        int button;
        INT_PTR code;
        std::u16string textAfter;
        int checkedAfter;
    } cases[] = {
        {IDOK, IDOK, u"typed", BST_UNCHECKED},
        {IDCANCEL, IDCANCEL, u"initial", BST_CHECKED},
    };
    for (const Case& c : cases) {
        EditDialog dialog;
        std::u16string shown;
        int shownCheck = -1;
        dialog.script = [&](ScriptedDialog&) {
            // The wrappers are bound and show what OnInitDialog put there.
            shown = Text(dialog.edit.GetWindowText());
            shownCheck = dialog.check.GetCheck();
            // Only the controls change here. OK copies "typed" and unchecked back into the
            // members; cancel skips the copy, so the members keep "initial" and checked.
            dialog.edit.SetWindowText(L"typed");
            dialog.check.SetCheck(BST_UNCHECKED);
            Click(dialog, c.button);
        };
        CHECK_EQ(c.code, dialog.DoModal());
        CHECK_EQ(std::u16string(u"initial"), shown);
        CHECK_EQ(BST_CHECKED, shownCheck);
        CHECK_EQ(c.textAfter, Text(dialog.text));
        CHECK_EQ(c.checkedAfter, dialog.checked);
        // The dialog and its bound controls are gone with the loop.
        CHECK(dialog.m_hWnd == nullptr);
        // Destroying the dialog also detaches the wrappers bound by DDX_Control.
        CHECK(dialog.edit.m_hWnd == nullptr);
    }
}

WINE_TEST(ModalLoopFiltersKeysThroughPreTranslateMessageAndRunsIdle)
{
    CountingThread thread;
    EditDialog dialog;
    int idleBeforeKey = -1;
    // idleBeforeKey starts at -1 and marks the first idle pass, so Escape is posted once and later
    // passes return early.
    dialog.onIdle = [&] {
        if (idleBeforeKey >= 0)
            return;
        // The application's idle ran beside the dialog's own.
        idleBeforeKey = thread.idlePasses;
        // Escape reaches the dialog only as a dialog key (IsDialogMessage).
        PostMessageW(dialog.edit.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    };
    CHECK_EQ(INT_PTR{IDCANCEL}, dialog.DoModal());
    CHECK(dialog.kickIdles > 0);
    CHECK(idleBeforeKey >= 0);
    CHECK(thread.idlePasses > 0);
    // Cancel skips data exchange, so the member keeps its starting value.
    CHECK_EQ(std::u16string(u"initial"), Text(dialog.text));
}

WINE_TEST(ModalDialogDisablesItsOwnerWhileItRuns)
{
    CDialog owner;
    // A modeless dialog from the template serves as the owner.
    CHECK(owner.Create(IDD_TEST_MODELESS));
    EditDialog dialog(&owner);
    BOOL ownerEnabled = TRUE;
    dialog.script = [&](ScriptedDialog&) {
        // Read while the modal loop runs; the check at the end then shows the owner was enabled
        // again once DoModal returned.
        ownerEnabled = IsWindowEnabled(owner.m_hWnd);
        CHECK(GetWindow(dialog.m_hWnd, GW_OWNER) == owner.m_hWnd);
        Click(dialog, IDOK);
    };
    CHECK_EQ(INT_PTR{IDOK}, dialog.DoModal());
    CHECK(!ownerEnabled);
    CHECK(IsWindowEnabled(owner.m_hWnd));
}

namespace {

// Binds a control its template does not have.
class MisboundDialog : public ScriptedDialog {
public:
    MisboundDialog() : ScriptedDialog(IDD_TEST_EDIT, nullptr) {}
    CEdit missing;

protected:
    // 4242 is an id that the IDD_TEST_EDIT template has no control for, so binding it fails on
    // every exchange.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 4242, missing); }
};

} // namespace

WINE_TEST(DataExchangeWithAMissingControlKeepsTheDialogOpenAndIsLogged)
{
    tpn_test::LogCapture log;
    MisboundDialog dialog;
    BOOL openAfterOk = FALSE;
    dialog.script = [&](ScriptedDialog&) {
        // Sent, not posted, so the OK handler and its failed exchange have finished before
        // IsWindow is checked; the failure must leave the dialog open.
        SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        openAfterOk = IsWindow(dialog.m_hWnd);
        Click(dialog, IDCANCEL);
    };
    CHECK_EQ(INT_PTR{IDCANCEL}, dialog.DoModal());
    CHECK(openAfterOk);
    CHECK(dialog.missing.m_hWnd == nullptr);
    // Once from OnInitDialog, once from OK.
    CHECK_EQ(size_t{2}, log.Count("Dialog data exchange: no control 4242"));
}

WINE_TEST(QuitDuringAModalLoopEndsItAndReachesTheOuterLoopWithItsCode)
{
    EditDialog dialog;
    // 7 is the exit code that should come out of the outer loop.
    dialog.script = [&](ScriptedDialog&) { PostQuitMessage(7); };
    // The loop gives up with -1 and puts WM_QUIT back in the queue, so the peek below finds it
    // with its code still set.
    CHECK_EQ(INT_PTR{-1}, dialog.DoModal());
    MSG quit{};
    CHECK(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    CHECK_EQ(UINT{WM_QUIT}, quit.message);
    CHECK_EQ(WPARAM{7}, quit.wParam);
}

WINE_TEST(ModalDialogDestroyedByItsOwnHandlerEndsTheLoop)
{
    EditDialog dialog;
    // Destroying the window from inside the loop, without EndDialog, still has to let DoModal
    // return, with -1.
    dialog.script = [&](ScriptedDialog&) { dialog.DestroyWindow(); };
    CHECK_EQ(INT_PTR{-1}, dialog.DoModal());
    CHECK(dialog.m_hWnd == nullptr);
}

WINE_TEST(MissingTemplateFailsModalAndModelessAndIsLogged)
{
    tpn_test::LogCapture log;
    // 9999 is an id that has no dialog template in the resource module.
    CDialog modal(9999);
    CHECK_EQ(INT_PTR{-1}, modal.DoModal());
    CDialog modeless;
    CHECK(!modeless.Create(9999));
    CHECK(modeless.m_hWnd == nullptr);
    // One log line for each failed attempt, the modal one and the modeless one.
    CHECK_EQ(size_t{2}, log.Count("Dialog template 9999 is missing from the resource module"));
}

namespace {

class ModelessDialog : public CDialog {
public:
    // What OnOpen recorded: the inner dialog's end code, whether this dialog was enabled while the
    // inner one ran, and how many times OnOpen ran.
    INT_PTR innerResult = 0;
    BOOL enabledDuringModal = TRUE;
    int opened = 0;

protected:
    // Runs a nested modal dialog from inside a command handler of the modeless one. The inner
    // dialog is owned by this one, so this one is disabled until inner.DoModal returns.
    void OnOpen()
    {
        ++opened;
        EditDialog inner(this);
        inner.script = [&](ScriptedDialog&) {
            enabledDuringModal = IsWindowEnabled(m_hWnd);
            inner.edit.SetWindowText(L"from the modal one");
            Click(inner, IDOK);
        };
        innerResult = inner.DoModal();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ModelessDialog, CDialog)
    ON_COMMAND(IDC_TEST_OPEN, OnOpen)
END_MESSAGE_MAP()

} // namespace

WINE_TEST(ModelessDialogIsHiddenAndShownAgainBesideTheApplicationsLoop)
{
    CountingThread thread;
    ModelessDialog dialog;
    CHECK(dialog.Create(IDD_TEST_MODELESS));
    const HWND window = dialog.m_hWnd;
    CHECK(!dialog.IsWindowVisible());
    // Two rounds show that cancelling only hides the dialog, so it can be shown and cancelled
    // again with the same window.
    for (int round = 0; round < 2; ++round) {
        dialog.ShowWindow(SW_SHOW);
        CHECK(dialog.IsWindowVisible());
        // Escape in its edit goes through the application's loop to the
        // dialog's key handling, which cancels: hidden, not destroyed.
        PostMessageW(::GetDlgItem(window, IDC_TEST_EDIT), WM_KEYDOWN, VK_ESCAPE, 0);
        CHECK(thread.PumpUntil([&] { return !dialog.IsWindowVisible(); }));
        CHECK(dialog.m_hWnd == window);
        CHECK(IsWindow(window));
    }
    dialog.ShowWindow(SW_SHOW);
    // The handler returns only after the inner modal dialog has ended, so opened reaching 1 means
    // innerResult and enabledDuringModal are already set.
    Click(dialog, IDC_TEST_OPEN);
    CHECK(thread.PumpUntil([&] { return dialog.opened == 1; }));
    CHECK_EQ(INT_PTR{IDOK}, dialog.innerResult);
    CHECK(!dialog.enabledDuringModal);
    CHECK(dialog.IsWindowVisible());
    CHECK(IsWindowEnabled(window));
}

WINE_TEST(CenterWindowCentresOnTheOwnerInsideTheWorkArea)
{
    CWnd owner;
    // Owner at (100,80), 300 by 200: its centre is (100+150, 80+100) = (250,180), which the
    // dialog's centre must match.
    CHECK(owner.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, 100, 80, 300, 200, nullptr, nullptr));
    CDialog dialog;
    CHECK(dialog.Create(IDD_TEST_EDIT, &owner));
    dialog.CenterWindow();
    RECT window;
    dialog.GetWindowRect(&window);
    CHECK_EQ(250, static_cast<int>((window.left + window.right) / 2));
    CHECK_EQ(180, static_cast<int>((window.top + window.bottom) / 2));
    // An owner hanging off the screen: the dialog stays inside.
    SetWindowPos(owner.m_hWnd, nullptr, -280, -180, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    dialog.CenterWindow();
    dialog.GetWindowRect(&window);
    CHECK_EQ(0, static_cast<int>(window.left));
    CHECK_EQ(0, static_cast<int>(window.top));
}

WINE_TEST(GrayCtlColorColoursStaticsButtonsAndTheDialogButNotEdits)
{
    CDialog dialog;
    CHECK(dialog.Create(IDD_TEST_EDIT));
    // The canvas is used only for its DC, whose colours are read back.
    DibCanvas canvas(4, 4);
    // An odd colour, so a background set by GrayCtlColor cannot be confused with a default.
    HBRUSH gray = CreateSolidBrush(RGB(1, 2, 3));
    const COLORREF text = RGB(200, 100, 50);
    struct Case {
        // colours is the return expected; expectedText is the text colour expected when it returns
        // TRUE.
        int control;  // 0: the dialog itself
        UINT type;
        COLORREF textColour;
        BOOL colours;
        COLORREF expectedText;
    } cases[] = {
        {IDC_TEST_LABEL, CTLCOLOR_STATIC, text, TRUE, text},
        {IDC_TEST_CHECK, CTLCOLOR_BTN, text, TRUE, text},
        {0, CTLCOLOR_DLG, static_cast<COLORREF>(-1), TRUE, GetSysColor(COLOR_WINDOWTEXT)},
        {IDC_TEST_EDIT, CTLCOLOR_EDIT, text, FALSE, 0},
        {IDC_TEST_EDIT, CTLCOLOR_LISTBOX, text, FALSE, 0},
        {0, CTLCOLOR_SCROLLBAR, text, FALSE, 0},
    };
    for (const Case& c : cases) {
        // Both colours are reset before each case, so a case that must not colour leaves exactly
        // (9,9,9) and (8,8,8).
        SetBkColor(canvas.Dc(), RGB(9, 9, 9));
        SetTextColor(canvas.Dc(), RGB(8, 8, 8));
        // Control 0 means the dialog window itself.
        const HWND control = c.control ? ::GetDlgItem(dialog.m_hWnd, c.control) : dialog.m_hWnd;
        CHECK_EQ(c.colours, CWnd::GrayCtlColor(canvas.Dc(), control, c.type, gray, c.textColour));
        CHECK_EQ(c.colours ? RGB(1, 2, 3) : RGB(9, 9, 9), GetBkColor(canvas.Dc()));
        CHECK_EQ(c.colours ? c.expectedText : RGB(8, 8, 8), GetTextColor(canvas.Dc()));
    }
    // No brush: nothing to colour with.
    CHECK(!CWnd::GrayCtlColor(canvas.Dc(), dialog.m_hWnd, CTLCOLOR_DLG, nullptr, text));
    DeleteObject(gray);
}

namespace {

class UpdatePage : public CDHtmlDialog {
public:
    UpdatePage() : CDHtmlDialog(IDD_TEST_HTML, 125) {}
    bool checkFlag = true;
    std::function<void(UpdatePage&)> script;

    BOOL OnInitDialog() override
    {
        CDHtmlDialog::OnInitDialog();
        // The frame control is expected to show this address as "<a>…</a>" text, as the check on
        // frameText shows.
        Navigate(L"iFrameID", L"http://updates.invalid/notes.html");
        PostMessageW(m_hWnd, kRunScript, 0, 0);
        return TRUE;
    }
    // These handlers are reached through the element names in the DHTML event map below.
    HRESULT OnButtonOK(IHTMLElement*)
    {
        EndDialog(IDOK);
        return S_OK;
    }
    HRESULT OnButtonCancel(IHTMLElement*)
    {
        EndDialog(IDCANCEL);
        return S_OK;
    }
    // Flips on each click of the element, without reading the box's own check state.
    HRESULT OnUpdateCheckbox(IHTMLElement*)
    {
        checkFlag = !checkFlag;
        return S_OK;
    }
    HRESULT OnLinkFaq(IHTMLElement*)
    {
        ++faqClicks;
        return S_OK;
    }
    int faqClicks = 0;

protected:
    LRESULT OnRunScript(WPARAM, LPARAM)
    {
        script(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
    DECLARE_DHTML_EVENT_MAP()
};

BEGIN_MESSAGE_MAP(UpdatePage, CDHtmlDialog)
    ON_MESSAGE(kRunScript, OnRunScript)
END_MESSAGE_MAP()

BEGIN_DHTML_EVENT_MAP(UpdatePage)
    DHTML_EVENT_ONCLICK(L"ButtonOK", OnButtonOK)
    DHTML_EVENT_ONCLICK(L"ButtonCancel", OnButtonCancel)
    DHTML_EVENT_ONCLICK(L"UpdateCheckbox", OnUpdateCheckbox)
    DHTML_EVENT_ONCLICK(L"LinkFAQ", OnLinkFaq)
END_DHTML_EVENT_MAP()

std::u16string ItemText(HWND dialog, int id)
{
    // GetDlgItemTextW stops at 255 characters plus the terminator; the texts read here are short.
    WCHAR buffer[256] = {};
    GetDlgItemTextW(dialog, id, buffer, 256);
    // WCHAR and char16_t are both 16-bit on Windows, so the buffer can be read as char16_t.
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

} // namespace

WINE_TEST(HtmlDialogStandInShowsItsPageAndRoutesElementClicks)
{
    struct Case {
        int button;
        INT_PTR code;
    } cases[] = {{IDC_DHTML_BUTTON_OK, IDOK}, {IDC_DHTML_BUTTON_CANCEL, IDCANCEL}};
    for (const Case& c : cases) {
        UpdatePage page;
        std::u16string pageText, frameText;
        std::vector<std::pair<bool, UINT>> toggles;
        page.script = [&](UpdatePage& p) {
            pageText = ItemText(p.m_hWnd, IDC_TEST_PAGE_TEXT);
            frameText = ItemText(p.m_hWnd, IDC_DHTML_FRAME);
            const HWND box = ::GetDlgItem(p.m_hWnd, IDC_DHTML_UPDATE_CHECKBOX);
            // Two clicks: each one records the flag after OnUpdateCheckbox and the box's own
            // state. Starting from true, the flag goes false then true, while the box reads
            // checked then unchecked.
            for (int click = 0; click < 2; ++click) {
                SendMessageW(box, BM_CLICK, 0, 0);
                toggles.emplace_back(p.checkFlag, static_cast<UINT>(SendMessageW(box, BM_GETCHECK, 0, 0)));
            }
            // The link control reports its click as a notification.
            NMLINK link{};
            link.hdr.hwndFrom = ::GetDlgItem(p.m_hWnd, IDC_DHTML_LINK_FAQ);
            link.hdr.idFrom = IDC_DHTML_LINK_FAQ;
            link.hdr.code = NM_CLICK;
            // The page answers WM_NOTIFY from the link control by calling OnLinkFaq, so faqClicks
            // ends at 1.
            SendMessageW(p.m_hWnd, WM_NOTIFY, IDC_DHTML_LINK_FAQ, reinterpret_cast<LPARAM>(&link));
            SendMessageW(::GetDlgItem(p.m_hWnd, c.button), BM_CLICK, 0, 0);
        };
        CHECK_EQ(c.code, page.DoModal());
        CHECK_EQ(std::u16string(u"A new version is available."), pageText);
        CHECK_EQ(std::u16string(u"<a>http://updates.invalid/notes.html</a>"), frameText);
        CHECK_EQ(1, page.faqClicks);
        CHECK_EQ(size_t{2}, toggles.size());
        // Guards the indexing below, so a wrong size fails the check above and does not read out
        // of range.
        if (toggles.size() == 2) {
            CHECK(!toggles[0].first);
            CHECK_EQ(UINT{BST_CHECKED}, toggles[0].second);
            CHECK(toggles[1].first);
            CHECK_EQ(UINT{BST_UNCHECKED}, toggles[1].second);
        }
    }
    // Element names from the event map resolve to control ids; a name with no control gives 0.
    CHECK_EQ(IDC_DHTML_BUTTON_OK, CDHtmlDialog::ControlOfElement(L"ButtonOK"));
    CHECK_EQ(0, CDHtmlDialog::ControlOfElement(L"NoSuchElement"));
}
