// The new-account pages, the account settings and the computer settings
// under the null driver, over their controllers in a whole start of the
// program. The XMPP server is a socket of the test's own that takes the
// connection and never answers, so a registration runs until the test
// answers it with the status it chooses; message boxes are read and
// closed by a helper thread.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DesktopTestSystem.h"
#include "ResourceIds.h"
#include "SilentServer.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/core/ComputerSettingsDlg.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopProgram.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/windows/MainWindowView.h"
#include "winelib/DibCanvas.h"
#include "winelib/WideText.h"
#include "winelib/WineCheck.h"

namespace {

constexpr COLORREF kGrey = RGB(105, 105, 105);
constexpr COLORREF kRed = RGB(255, 0, 0);

// The test user's configuration with the XMPP server at port.
void PointXmppAt(int port)
{
    const std::string path = TestSystem::Folder() + "/data/Vizirivo Zivav/config.xml";
    if (FILE* config = fopen(path.c_str(), "w")) {
        fprintf(config,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig><XmppServer><Name>"
                "127.0.0.1</Name><Port>%d</Port></XmppServer></CommonConfig><ClientConfig><HttpPort>1"
                "</HttpPort></ClientConfig></ConfigXml>\n",
                port);
        fclose(config);
    }
}

std::u16string ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

// How many pixels of the control, printed on a white DIB, are exactly colour.
int InkPixels(HWND control, COLORREF colour)
{
    RECT client;
    GetClientRect(control, &client);
    DibCanvas canvas(client.right, client.bottom);
    canvas.Fill(RGB(255, 255, 255));
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    int count = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            count += canvas.Pixel(x, y) == DibColour(colour);
    return count;
}

void Type(HWND dialog, int id, const WCHAR* text) { SetDlgItemTextW(dialog, id, text); }
void Press(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, id, 0); }

// Waits for the message box of caption, takes its text and presses button.
std::u16string AnswerBox(const std::u16string& caption, int button)
{
    const HWND box = WaitForWindow(L"#32770", AsWide(caption));
    if (!box)
        return u"(no box)";
    const std::u16string text = TextOf(GetDlgItem(box, 0xFFFF));
    PostMessageW(box, WM_COMMAND, button, 0);
    return text;
}

// Under Xvfb (TPN_POSE_FOLDER set by account-windows-xvfb.sh): leaves a
// file named name there and keeps the windows painting until the script,
// having taken its screenshot, removes it (20 s at most).
void Pose(const char* name)
{
    const char* folder = getenv("TPN_POSE_FOLDER");
    if (!folder)
        return;
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* file = fopen(path.c_str(), "w"))
        fclose(file);
    for (int i = 0; i < 200; ++i) {
        if (FILE* file = fopen(path.c_str(), "r"))
            fclose(file);
        else
            return;
        Pump(100);
    }
}

std::u16string Preview(const std::u16string& name, const std::u16string& location)
{
    return FormatText(Resource(361), {name, location});
}

struct Program {
    Program()
    {
        PointXmppAt(server.port);
        CHECK(app.InitInstance());
        Pump(500);
        // The start shows the login dialog: nothing is stored yet.
        if (const HWND login = FindWindowW(nullptr, L"Vizirivo Zivav - Sign In"))
            Press(login, IDCANCEL);
    }
    desktop::MainWindow& Main() { return *app.Program()->Main(); }
    HWND MainHandle() { return app.MainView()->m_hWnd; }

    SilentServer server;
    TestSystem system;
    AppMain app{&system};
};

// The first page's checks in their order, each shown in the error label.
void CheckRefusals(HWND page)
{
    struct Case {
        const WCHAR* name;
        const WCHAR* password;
        const WCHAR* confirm;
        const WCHAR* location;
        int sharing;
        int text;
    };
    const Case cases[] = {
        {L"anna", L"secret1", L"secret1", L"Attic", 0, 397},
        {L"an", L"secret1", L"secret1", L"Attic", IDC_SHARE_FOLDERS, text_ids::kScreenNameLength},
        {L"anna", L"secret1", L"secret1", L"At tic", IDC_SHARE_FOLDERS, text_ids::kLocationCharacters},
        {L"anna", L"", L"secret1", L"Attic", IDC_SHARE_FOLDERS, 307},
        {L"anna", L"secret1", L"secret2", L"Attic", IDC_SHARE_FOLDERS, 301},
        {L"anna", L"xannax", L"xannax", L"Attic", IDC_SHARE_FOLDERS, 308},
    };
    for (const Case& c : cases) {
        Type(page, IDC_ACCOUNT_NAME, c.name);
        Type(page, IDC_ACCOUNT_PASSWORD, c.password);
        Type(page, IDC_ACCOUNT_CONFIRM, c.confirm);
        Type(page, IDC_LOCATION, c.location);
        if (c.sharing)
            SendMessageW(GetDlgItem(page, c.sharing), BM_CLICK, 0, 0);
        Press(page, IDOK);
        const HWND error = GetDlgItem(page, IDC_ERROR);
        CHECK_EQ(Resource(c.text), TextOf(error));
        CHECK(IsWindowVisible(error));
        CHECK(InkPixels(error, kRed) > 10);
    }
}

bool AllEnabled(HWND page, bool enabled)
{
    for (int id : {IDC_ACCOUNT_NAME, IDC_ACCOUNT_PASSWORD, IDC_ACCOUNT_CONFIRM, IDC_LOCATION, IDC_SHARE_ITUNES,
                   IDC_SHARE_WINAMP, IDC_SHARE_FOLDERS, IDOK}) {
        if ((IsWindowEnabled(GetDlgItem(page, id)) != FALSE) != enabled)
            return false;
    }
    return true;
}

void FillValidPage(HWND page, const WCHAR* name)
{
    Type(page, IDC_ACCOUNT_NAME, name);
    Type(page, IDC_ACCOUNT_PASSWORD, L"secret1");
    Type(page, IDC_ACCOUNT_CONFIRM, L"secret1");
    Type(page, IDC_LOCATION, L"Office");
    SendMessageW(GetDlgItem(page, IDC_SHARE_ITUNES), BM_CLICK, 0, 0);
}

} // namespace

WINE_TEST(NewAccountPagesSettingsAndComputerSettings)
{
    Program program;
    if (!program.app.Program() || !program.app.Program()->Main())
        return;
    desktop::MainWindow& main = program.Main();

    // Page 113: the preview follows each keystroke in grey; refusals in
    // red; a valid OK registers once and disables the page; a second OK
    // sends nothing; 4 shows 300; timer 7 shows its box and cancels.
    {
        desktop::AccountSetup1Dlg page(main);
        int answer = 0;
        {
            Helper helper([] {
                const HWND dialog = WaitForWindow(L"#32770", L"Vizirivo Zivav - New Account");
                CHECK(dialog != nullptr);
                if (!dialog)
                    return;
                const std::u16string location = ItemText(dialog, IDC_LOCATION);
                CHECK(!location.empty());
                for (const WCHAR* name : {L"a", L"an", L"ann", L" anna "}) {
                    Type(dialog, IDC_ACCOUNT_NAME, name);
                    std::u16string trimmed = reinterpret_cast<const char16_t*>(name);
                    TrimText(trimmed);
                    CHECK_EQ(Preview(trimmed, location), ItemText(dialog, IDC_PREVIEW));
                }
                CHECK(InkPixels(GetDlgItem(dialog, IDC_PREVIEW), kGrey) > 0);
                CHECK(!IsWindowVisible(GetDlgItem(dialog, IDC_ERROR)));
                Pose("account-setup-1");
                CheckRefusals(dialog);

                FillValidPage(dialog, L"anna");
                Press(dialog, IDOK);
                CHECK(AllEnabled(dialog, false));
                CHECK_EQ(LRESULT{TRUE}, SendMessageW(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog), HTCLIENT));
                // A second OK, even with a name the checks refuse, does
                // nothing: the last refusal stays as it was.
                Type(dialog, IDC_ACCOUNT_NAME, L"an");
                Press(dialog, IDOK);
                CHECK_EQ(Resource(308), ItemText(dialog, IDC_ERROR));
                CHECK(AllEnabled(dialog, false));
                SendMessageW(dialog, desktop::WM_NEW_ACCOUNT_STATUS, XMPP_DISCONNECT_ACCOUNT_EXISTS, 0);
                CHECK_EQ(Resource(300), ItemText(dialog, IDC_ERROR));
                CHECK(AllEnabled(dialog, true));

                PostMessageW(dialog, WM_TIMER, desktop::TIMER_LOGIN_TIMEOUT, 0);
                CHECK_EQ(Resource(379), AnswerBox(Resource(304), IDOK));
            });
            answer = page.Run();
        }
        CHECK_EQ(desktop::kAnswerCancel, answer);
    }

    // A second run: the registration answered 256 ends the page with OK.
    {
        desktop::AccountSetup1Dlg page(main);
        int answer = 0;
        {
            Helper helper([] {
                const HWND dialog = WaitForWindow(L"#32770", L"Vizirivo Zivav - New Account");
                if (!dialog)
                    return;
                FillValidPage(dialog, L"anna");
                Press(dialog, IDOK);
                PostMessageW(dialog, desktop::WM_NEW_ACCOUNT_STATUS, XMPP_STATUS_LOGGED_IN, 0);
            });
            answer = page.Run();
        }
        CHECK_EQ(desktop::kAnswerOk, answer);
    }

    // Page 114: both empty stays open; 65 characters are refused; one attribute ends it.
    {
        desktop::AccountSetup3Dlg page(main);
        int answer = 0;
        {
            Helper helper([] {
                const HWND dialog = WaitForWindow(L"#32770", L"Vizirivo Zivav - About You");
                if (!dialog)
                    return;
                CHECK(InkPixels(GetDlgItem(dialog, IDC_HINT), kGrey) > 0);
                Press(dialog, IDOK);
                CHECK(IsWindowVisible(dialog));
                CHECK(!IsWindowVisible(GetDlgItem(dialog, IDC_ERROR)));
                Type(dialog, IDC_ACCOUNT_DISPLAY_NAME, AsWide(std::u16string(65, u'x')));
                Press(dialog, IDOK);
                CHECK_EQ(Resource(352), ItemText(dialog, IDC_ERROR));
                CHECK(IsWindowVisible(dialog));
                Type(dialog, IDC_ACCOUNT_DISPLAY_NAME, L"Anna B");
                Pose("account-setup-3");
                Press(dialog, IDOK);
            });
            answer = page.Run();
        }
        CHECK_EQ(desktop::kAnswerOk, answer);
    }

    // Account settings (the account is in now): each showing fills the
    // fields from the account's attributes (the display name page 114
    // stored) and empties and hides the error label.
    SendMessageW(program.MainHandle(), WM_COMMAND, desktop::APP_EVENT_ACCOUNT_SETTINGS, 0);
    const HWND settings = FindWindowW(nullptr, L"Vizirivo Zivav - Account Settings");
    CHECK(settings != nullptr && IsWindowVisible(settings));
    if (settings) {
        CHECK_EQ(std::u16string(u"Anna B"), ItemText(settings, IDC_ACCOUNT_DISPLAY_NAME));
        CHECK(ItemText(settings, IDC_ACCOUNT_EMAIL).empty());
        CHECK(InkPixels(GetDlgItem(settings, IDC_HINT), kGrey) > 0);
        CHECK(!IsWindowVisible(GetDlgItem(settings, IDC_SETTINGS_ERROR)));
        Type(settings, IDC_ACCOUNT_EMAIL, L"anna@example.org");
        Type(settings, IDC_SETTINGS_NEW_PASSWORD, L"secret2");
        Type(settings, IDC_SETTINGS_CONFIRM, L"secret3");
        Press(settings, IDOK);
        CHECK_EQ(Resource(301), ItemText(settings, IDC_SETTINGS_ERROR));
        CHECK(IsWindowVisible(GetDlgItem(settings, IDC_SETTINGS_ERROR)));
        CHECK(InkPixels(GetDlgItem(settings, IDC_SETTINGS_ERROR), kRed) > 10);
        CHECK(IsWindowVisible(settings));
        Pose("account-settings");
        Press(settings, IDCANCEL);
        CHECK(!IsWindowVisible(settings));
        SendMessageW(program.MainHandle(), WM_COMMAND, desktop::APP_EVENT_ACCOUNT_SETTINGS, 0);
        CHECK(IsWindowVisible(settings));
        CHECK(ItemText(settings, IDC_ACCOUNT_EMAIL).empty());
        CHECK_EQ(std::u16string(u"Anna B"), ItemText(settings, IDC_ACCOUNT_DISPLAY_NAME));
        CHECK(ItemText(settings, IDC_SETTINGS_ERROR).empty());
        CHECK(!IsWindowVisible(GetDlgItem(settings, IDC_SETTINGS_ERROR)));
        // Matching passwords and a display name: OK hides the window, which is kept.
        Type(settings, IDC_SETTINGS_NEW_PASSWORD, L"secret2");
        Type(settings, IDC_SETTINGS_CONFIRM, L"secret2");
        Type(settings, IDC_ACCOUNT_DISPLAY_NAME, L"Anna C");
        Press(settings, IDOK);
        CHECK(!IsWindowVisible(settings));
        CHECK(IsWindow(settings));
    }

    // Computer settings: a showing loads the stored location ("Office",
    // stored by the new account), its preview and the two boxes.
    SendMessageW(program.MainHandle(), WM_COMMAND, desktop::APP_EVENT_COMPUTER_SETTINGS, 0);
    const HWND computer = FindWindowW(nullptr, L"Vizirivo Zivav - Computer Settings");
    CHECK(computer != nullptr && IsWindowVisible(computer));
    if (!computer)
        return;
    CHECK_EQ(std::u16string(u"Office"), ItemText(computer, IDC_LOCATION));
    CHECK_EQ(Preview(u"anna", u"Office"), ItemText(computer, IDC_PREVIEW));
    CHECK(IsDlgButtonChecked(computer, IDC_OFFER_UPDATES) == BST_CHECKED);
    // 1062 shows the start-with-the-session state of a fresh user, whatever it is.
    const UINT autoStart = IsDlgButtonChecked(computer, IDC_AUTOSTART);
    // The preview's ink: smoothed glyphs, of which some pixels are exactly the grey.
    CHECK(InkPixels(GetDlgItem(computer, IDC_PREVIEW), kGrey) > 0);
    Type(computer, IDC_LOCATION, L"Home");
    CHECK_EQ(Preview(u"anna", u"Home"), ItemText(computer, IDC_PREVIEW));
    Pose("computer-settings");

    // Blank: nothing at all.
    Type(computer, IDC_LOCATION, L"   ");
    Press(computer, IDOK);
    CHECK(IsWindowVisible(computer));
    // Too short: the validator's message in a box captioned 389.
    {
        std::u16string text;
        {
            Helper helper([&text] { text = AnswerBox(Resource(389), IDOK); });
            Type(computer, IDC_LOCATION, L"ab");
            Press(computer, IDOK);
        }
        CHECK_EQ(Resource(text_ids::kLocationLength), text);
        CHECK(IsWindowVisible(computer));
    }
    // Office -> Home answered Cancel: Office is back, the boxes still apply.
    SendMessageW(GetDlgItem(computer, IDC_OFFER_UPDATES), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(computer, IDC_AUTOSTART), BM_CLICK, 0, 0);
    {
        std::u16string text;
        {
            Helper helper([&text] { text = AnswerBox(u"Vizirivo Zivav", IDCANCEL); });
            Type(computer, IDC_LOCATION, L"Home");
            Press(computer, IDOK);
        }
        CHECK_EQ(Resource(315), text);
        CHECK(IsWindowVisible(computer));
        CHECK_EQ(std::u16string(u"Office"), ItemText(computer, IDC_LOCATION));
        CHECK_EQ(Preview(u"anna", u"Office"), ItemText(computer, IDC_PREVIEW));
    }
    Press(computer, IDCANCEL);
    CHECK(!IsWindowVisible(computer));
    SendMessageW(program.MainHandle(), WM_COMMAND, desktop::APP_EVENT_COMPUTER_SETTINGS, 0);
    CHECK(IsDlgButtonChecked(computer, IDC_OFFER_UPDATES) == BST_UNCHECKED);
    CHECK(IsDlgButtonChecked(computer, IDC_AUTOSTART) != autoStart);
    // Answered OK: the window hides and the new location is the stored one.
    {
        Helper helper([] { AnswerBox(u"Vizirivo Zivav", IDOK); });
        Type(computer, IDC_LOCATION, L"Home");
        Press(computer, IDOK);
    }
    CHECK(!IsWindowVisible(computer));
    SendMessageW(program.MainHandle(), WM_COMMAND, desktop::APP_EVENT_COMPUTER_SETTINGS, 0);
    CHECK_EQ(std::u16string(u"Home"), ItemText(computer, IDC_LOCATION));
    Press(computer, IDCANCEL);

    SendMessageW(program.MainHandle(), desktop::WM_INSTANCE_QUIT, 0, 0);
    Pump(3000);
    CHECK(program.system.end.codes == std::vector<int>{0});
}
