// The support request's window under the null driver, over the real
// request with a fixed machine and no programs to run: the fields it opens
// and resets with, the address check's box, the snapshot Send hands over,
// and real sends to a loopback submission server, whose errors come back
// as boxes on the window thread while modal instances have long ended.
#include <windows.h>

#include <richedit.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "ResourceIds.h"
#include "framework/AfxStartup.h"
#include "framework/AfxState.h"
#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SupportInformation.h"
#include "ui/mail/SystemInformation.h"
#include "ui/windows/SupportRequestWindows.h"
#include "winelib/WideText.h"
#include "winelib/WineCheck.h"

namespace {

// Fixed answers: user alice on computer DESK, not an administrator. The version, processor-feature
// and iTunes queries all report failure. Checks such as "System Name: DESK" therefore hold on any
// machine.
class FixedMachine final : public SystemInformation {
public:
    bool UserName(std::u16string& name) override
    {
        name = u"alice";
        return true;
    }
    bool IsAdministrator() override { return false; }
    bool ComputerName(std::u16string& name) override
    {
        name = u"DESK";
        return true;
    }
    bool Version(OsVersion&) override { return false; }
    ProcessorInfo Processors() override { return {1, 9, 6, 0}; }
    bool HasProcessorFeature(int) override { return false; }
    bool ITunesVersion(std::array<uint16_t, 4>&) override { return false; }
};

// Starts nothing: each RunHidden call only counts itself and reports the process as ended.
class NoProcesses final : public ProcessRunner {
public:
    ProcessOutcome RunHidden(const std::string&, const std::vector<std::string>&, const std::string&,
                             std::chrono::milliseconds) override
    {
        ++runs;
        return ProcessOutcome::Ended;
    }
    int runs = 0;
};

// The owner and thread are recorded with each box. Tests can then tell whether a box came on the
// window thread, and whether it was owned by the dialog or by nothing once a modal instance had
// ended.
struct ShownBox {
    HWND owner;
    DWORD thread;
    std::u16string text;
    std::u16string caption;
};

// std::filesystem is left out: the C++ library's paths are built for
// 4-byte wide characters, a Winelib file's are 2 bytes wide.
bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string NewFolder()
{
    char pattern[] = "/tmp/support-window-XXXXXX";
    return mkdtemp(pattern);
}

std::u16string Text(int id)
{
    return LoadResourceString(BuiltInStringSource(), id);
}

// A control's text with the rich edit's paragraph ends as line feeds.
std::u16string ControlText(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    // The buffer is the text length plus one for the terminating null that GetWindowTextW writes.
    // Resizing to the count it returns drops that null.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, reinterpret_cast<WCHAR*>(text.data()),
                                                    static_cast<int>(text.size()))));
    // Dropping every carriage return turns "\r\n" into "\n", so rich edit text compares with
    // strings built with plain line feeds.
    std::erase(text, u'\r');
    return text;
}

void SetText(HWND dialog, int id, const std::u16string& text)
{
    SetDlgItemTextW(dialog, id, AsWide(text));
}

void Command(HWND dialog, int id, int code = BN_CLICKED)
{
    // Builds the notification a click would send: control id and code in wParam, the control's
    // handle in lParam. With the default code this is a button click.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void Pump()
{
    MSG msg;
    // Dispatches only what is already queued, then returns without waiting for more.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// One program's worth of support request: preferences of alice at her
// Office, a loopback mail server on port (none listening unless a test
// starts one) and the boxes recorded with their owner and thread.
// The resource library beside the test, and the rich edit's module.
bool LoadModules()
{
    // The static lambda runs once per process, and its result is cached for every later fixture.
    // AfxInitRichEdit2 is only called when res.dll loaded, and a failure stays a failure for all
    // tests.
    static const bool loaded = [] {
        const HMODULE resources = LoadLibraryW(L"res.dll");
        if (resources)
            AfxSetResourceHandle(resources);
        return resources != nullptr && AfxInitRichEdit2();
    }();
    return loaded;
}

struct Fixture {
    // Fields are built in declaration order, not in the order of this list. Keep port declared
    // before windows, whose mail settings read it, and folder before everything derived from it.
    explicit Fixture(int serverPort = mail_test::FreeLoopbackPort()) : port(serverPort)
    {
        CHECK(LoadModules());
        mkdir(data.c_str(), 0700);
        preferences.SetUtf8StringValue(u"Account Name", "alice");
        preferences.SetUtf8StringValue(u"Peer Location", "Office");
        windows.Request().timeoutMs = 5000;
        // Boxes are recorded instead of shown: a real box would block the test. The thread id is
        // taken when showBox is called, so it names the thread that reported the box.
        windows.showBox = [this](HWND owner, const std::u16string& text, const std::u16string& caption) {
            boxes.push_back({owner, GetCurrentThreadId(), text, caption});
        };
    }
    ~Fixture()
    {
        // Sends are waited for before the folder is removed, so no running send still uses files
        // under it.
        windows.Request().WaitForSends();
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    HWND Dialog() { return windows.SessionDialog()->m_hWnd; }

    // Waits for the sends, then shows the boxes they left.
    void Settle()
    {
        // WaitForSends comes first, so every send's error is pending before ShowPendingErrors
        // hands them to showBox on the calling thread.
        windows.Request().WaitForSends();
        windows.ShowPendingErrors();
    }

    // Runs the window thread's loop until a box came (at most 10 s).
    void PumpUntilABox()
    {
        // 1000 rounds of a pump and a 10 ms sleep bound the wait at about 10 s. The loop stops at
        // the first recorded box.
        for (int wait = 0; wait < 1000 && boxes.empty(); ++wait) {
            Pump();
            Sleep(10);
        }
    }

    std::string folder = NewFolder();
    std::string data = folder + "/data";
    std::string mail = folder + "/mail";
    int port;
    UserPreferences preferences{std::make_unique<MemoryPreferenceStore>(),
                                std::make_unique<FileKeyDataProtector>(folder + "/key")};
    FixedMachine machine;
    NoProcesses processes;
    SupportEnvironment environment{preferences, machine, processes, "", data};
    BuiltInStringSource strings;
    SupportRequestWindows windows{
        strings, SupportMailSettings{"127.0.0.1", port, u"sender@example.org", u"secret12", u"support@example.org"},
        environment};
    std::vector<ShownBox> boxes;
};

// The loopback submission server of the mail tests.
struct ServerFixture : Fixture {
    ServerFixture() : Fixture(mail_test::FreeLoopbackPort())
    {
        mkdir(mail.c_str(), 0700);
    }
    // The sender and password given to the script must match those in the fixture's
    // SupportMailSettings, or the server would refuse the login. Received mails are written under
    // the mail folder.
    mail_test::BackgroundProcess server{{"/usr/bin/python3", std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py",
                                         std::to_string(port), "sender@example.org", "secret12", mail, "10000000"},
                                        port};
    // Mails are numbered from 1, so a test's first delivered mail is MailFile(1).
    std::string MailFile(int n) const { return mail + "/mail-" + std::to_string(n) + ".eml"; }
};

// A global, because a thread timer's callback carries no user data. Only one pending action can
// wait at a time.
void (*pendingAction)(HWND dialog) = nullptr;

void CALLBACK RunPendingAction(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer keeps firing every 10 ms until the dialog exists and is visible. Earlier ticks
    // just return.
    const HWND dialog = FindWindowW(nullptr, L"Vizirivo Zivav - Support Request");
    if (!dialog || !IsWindowVisible(dialog))
        return;
    // The timer is killed before the action runs. An action that pumps messages therefore cannot
    // be started a second time by a later tick.
    KillTimer(nullptr, timer);
    pendingAction(dialog);
}

// Runs action on the window thread once the modal loop of Run is going.
void DuringModal(void (*action)(HWND dialog))
{
    pendingAction = action;
    // A null window with id 0 makes a new thread timer. Its callback runs from whatever loop pumps
    // this thread, here the modal loop inside Run, which is why this is called before Run.
    SetTimer(nullptr, 0, 10, RunPendingAction);
}

} // namespace

WINE_TEST(TheFirstShowingGivesTheRequestsFieldsAndAResetKeepsWhatWasTyped)
{
    Fixture fixture;
    fixture.windows.Show();
    const HWND dialog = fixture.Dialog();
    CHECK(IsWindowVisible(dialog));
    CHECK_EQ(std::u16string(u"support@example.org"), ControlText(dialog, IDC_SUPPORT_RECIPIENT));
    // The subject is built from the account name and peer location the fixture stores, "alice" and
    // "Office".
    CHECK_EQ(std::u16string(u"Support Request from alice's Office computer"), ControlText(dialog, IDC_SUPPORT_SUBJECT));
    CHECK_EQ(fixture.windows.Request().Information(), ControlText(dialog, IDC_SUPPORT_TEXT));
    CHECK(fixture.windows.Request().Information().find(u"System Name: DESK") != std::u16string::npos);
    CHECK_EQ(unsigned{BST_CHECKED}, IsDlgButtonChecked(dialog, IDC_SUPPORT_ATTACH_LOGS));
    CHECK_EQ(unsigned{BST_UNCHECKED}, IsDlgButtonChecked(dialog, IDC_SUPPORT_ATTACH_DATABASES));
    CHECK(GetFocus() == GetDlgItem(dialog, IDC_SUPPORT_USER_ADDRESS));

    // Enter neither sends nor closes.
    Command(dialog, IDOK);
    // Handles anything IDOK may have posted before visibility and boxes are checked.
    Pump();
    CHECK(IsWindowVisible(dialog));
    CHECK(fixture.boxes.empty());

    // Into the text, the caret goes to its start with nothing selected.
    SendMessageW(GetDlgItem(dialog, IDC_SUPPORT_TEXT), EM_SETSEL, 5, 20);
    SetFocus(GetDlgItem(dialog, IDC_SUPPORT_TEXT));
    Pump();
    // Seeded with 99, so an EM_GETSEL that wrote nothing fails the check instead of passing on
    // zeros.
    DWORD start = 99;
    DWORD end = 99;
    SendMessageW(GetDlgItem(dialog, IDC_SUPPORT_TEXT), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    CHECK_EQ(0u, unsigned{start});
    CHECK_EQ(0u, unsigned{end});

    SetText(dialog, IDC_SUPPORT_USER_ADDRESS, u"bob@example.net");
    SetText(dialog, IDC_SUPPORT_SUBJECT, u"No sound");
    SetText(dialog, IDC_SUPPORT_TEXT, u"typed");
    CheckDlgButton(dialog, IDC_SUPPORT_ATTACH_LOGS, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_SUPPORT_ATTACH_DATABASES, BST_CHECKED);
    Command(dialog, IDCANCEL);
    CHECK(!IsWindowVisible(dialog));

    // Cancel only hid the dialog: Show returns the same window. Address and subject keep what was
    // typed, while the text and both check boxes return to their first values.
    fixture.windows.Show();
    CHECK(fixture.Dialog() == dialog);
    CHECK(IsWindowVisible(dialog));
    CHECK_EQ(std::u16string(u"bob@example.net"), ControlText(dialog, IDC_SUPPORT_USER_ADDRESS));
    CHECK_EQ(std::u16string(u"No sound"), ControlText(dialog, IDC_SUPPORT_SUBJECT));
    CHECK_EQ(fixture.windows.Request().Information(), ControlText(dialog, IDC_SUPPORT_TEXT));
    CHECK_EQ(unsigned{BST_CHECKED}, IsDlgButtonChecked(dialog, IDC_SUPPORT_ATTACH_LOGS));
    CHECK_EQ(unsigned{BST_UNCHECKED}, IsDlgButtonChecked(dialog, IDC_SUPPORT_ATTACH_DATABASES));
    CHECK(GetFocus() == GetDlgItem(dialog, IDC_SUPPORT_USER_ADDRESS));

    fixture.windows.Hide();
    CHECK(!IsWindowVisible(dialog));
}

WINE_TEST(ABadAddressGetsTheCheckersBoxOwnedByTheDialogThatStays)
{
    Fixture fixture;
    fixture.windows.Show();
    const HWND dialog = fixture.Dialog();
    // Each address is padded with spaces, but the expected box text comes from the checker on the
    // unpadded address. So the dialog must trim before validating.
    for (const char16_t* address : {u"a@b.c", u"ali ce@example.net", u"alice@example", u"alice@ex@ample.net"}) {
        SetText(dialog, IDC_SUPPORT_USER_ADDRESS, std::u16string(u"  ") + address + u" ");
        // Cleared for each address, so the count covers only this address's send.
        fixture.boxes.clear();
        Command(dialog, IDC_SUPPORT_SEND);
        fixture.Settle();
        std::u16string expected;
        CHECK(!ValidateEmailAddress(fixture.strings, address, expected));
        CHECK_EQ(size_t{1}, fixture.boxes.size());
        if (fixture.boxes.size() != 1)
            continue;
        CHECK_EQ(expected, fixture.boxes[0].text);
        CHECK_EQ(Text(text_ids::kSupportAddressCaption), fixture.boxes[0].caption);
        CHECK(fixture.boxes[0].owner == dialog);
        // The box must come on the test's own thread, which runs the dialog's window.
        CHECK_EQ(unsigned{GetCurrentThreadId()}, unsigned{fixture.boxes[0].thread});
        CHECK(IsWindowVisible(dialog));
    }
}

WINE_TEST(SendHandsOverTheControlsAsTheyAreThen)
{
    Fixture fixture;
    fixture.windows.Show();
    const HWND dialog = fixture.Dialog();
    std::vector<SupportRequestSnapshot> sent;
    // Replacing send records each snapshot without sending mail. Returning true reports success.
    fixture.windows.SessionDialog()->send = [&sent](const SupportRequestSnapshot& fields) {
        sent.push_back(fields);
        return true;
    };
    const std::u16string text = u"\u041d\u0435\u0442 \u0437\u0432\u0443\u043a\u0430\n\u97f3\u304c\u51fa\u306a\u3044";
    SetText(dialog, IDC_SUPPORT_USER_ADDRESS, u" \u00e5sa@example.net ");
    SetText(dialog, IDC_SUPPORT_SUBJECT, u"Kein Ton \u2014 \u6c92\u6709\u8072\u97f3");
    SetText(dialog, IDC_SUPPORT_TEXT, text);
    CheckDlgButton(dialog, IDC_SUPPORT_ATTACH_DATABASES, BST_CHECKED);
    // The changes after this send must not reach the first snapshot, so the snapshot is taken at
    // the moment Send is pressed.
    Command(dialog, IDC_SUPPORT_SEND);
    // The next change is the next send's.
    CheckDlgButton(dialog, IDC_SUPPORT_ATTACH_LOGS, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_SUPPORT_ATTACH_DATABASES, BST_UNCHECKED);
    SetText(dialog, IDC_SUPPORT_SUBJECT, u"changed");
    Command(dialog, IDC_SUPPORT_SEND);

    CHECK_EQ(size_t{2}, sent.size());
    if (sent.size() != 2)
        return;
    // The address reaches send untrimmed, spaces included.
    CHECK_EQ(std::u16string(u" \u00e5sa@example.net "), sent[0].userAddress);
    CHECK_EQ(std::u16string(u"support@example.org"), sent[0].recipient);
    CHECK_EQ(std::u16string(u"Kein Ton \u2014 \u6c92\u6709\u8072\u97f3"), sent[0].subject);
    std::u16string first = sent[0].text;
    std::erase(first, u'\r');
    CHECK_EQ(text, first);
    CHECK(sent[0].attachLogs && sent[0].attachDatabases);
    CHECK_EQ(std::u16string(u"changed"), sent[1].subject);
    CHECK(!sent[1].attachLogs && !sent[1].attachDatabases);
}

WINE_TEST(AGoodSendHidesTheDialogAndDeliversTheWholeText)
{
    ServerFixture fixture;
    CHECK(fixture.server.Ready());
    fixture.windows.Show();
    const HWND dialog = fixture.Dialog();
    // The log file in the data folder is what the mail carries as the VizirivoZivav.log.gz
    // attachment.
    std::ofstream(fixture.data + "/VizirivoZivav.log") << "desktop log\n";
    // A megabyte of text, beyond the control's default limit.
    std::u16string text;
    // Each line is 43 characters. The loop stops at the first size of at least 1048576: 24386
    // lines, 1048598 characters.
    while (text.size() < 1024 * 1024)
        text += u"\u00fcber 0123456789 abcdefghijklmnopqrstuvwxyz\n";
    SetText(dialog, IDC_SUPPORT_USER_ADDRESS, u"alice@example.net");
    SetText(dialog, IDC_SUPPORT_SUBJECT, u"\u043d\u0435\u0442 \u0437\u0432\u0443\u043a\u0430");
    SetText(dialog, IDC_SUPPORT_TEXT, text);
    Command(dialog, IDC_SUPPORT_SEND);
    // The dialog hides as soon as Send is pressed, before the mail has gone out.
    CHECK(!IsWindowVisible(dialog));
    fixture.Settle();
    CHECK(fixture.boxes.empty());
    CHECK(Exists(fixture.MailFile(1)));
    // Prints the subject, then for each leaf part either its file name or the body's length
    // without trailing line feeds plus its count of "über".
    const std::string result = mail_test::RunPython(R"(
import sys, email, email.policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(msg['Subject'])
for part in msg.walk():
    if part.is_multipart():
        continue
    if part.get_filename():
        print(part.get_filename())
    else:
        body = part.get_payload(decode=True).decode('utf-8').replace('\r\n', '\n')
        print(len(body.rstrip('\n')), body.count('\u00fcber'))
)",
                                                    fixture.MailFile(1));
    // 1048598 / 43 gives 24386, the number of lines. The body length is text.size() - 1 because
    // Python's rstrip drops the last line feed.
    const size_t lines = text.size() / 43;
    // The sent subject carries the user's address in brackets after the typed subject.
    CHECK_EQ("\u043d\u0435\u0442 \u0437\u0432\u0443\u043a\u0430 (alice@example.net)\n" + std::to_string(text.size() - 1) +
                 " " + std::to_string(lines) + "\nVizirivoZivav.log.gz\n",
             result);
}

WINE_TEST(AFailingSendIsShownOnTheWindowThreadOwnedByTheHiddenDialog)
{
    Fixture fixture;
    fixture.windows.Show();
    const HWND dialog = fixture.Dialog();
    SetText(dialog, IDC_SUPPORT_USER_ADDRESS, u"alice@example.net");
    Command(dialog, IDC_SUPPORT_SEND);
    CHECK(!IsWindowVisible(dialog));
    // The window thread's own loop brings the box.
    fixture.PumpUntilABox();
    CHECK_EQ(size_t{1}, fixture.boxes.size());
    if (fixture.boxes.size() != 1)
        return;
    const std::u16string start = Text(text_ids::kSupportFailure) + Text(text_ids::kSupportNoConnection);
    // Only the start is compared; the box text goes on past the two resource texts.
    CHECK_EQ(start, fixture.boxes[0].text.substr(0, start.size()));
    CHECK_EQ(Text(text_ids::kSupportFailureCaption), fixture.boxes[0].caption);
    // The box is owned by the dialog even though the dialog is hidden by then.
    CHECK(fixture.boxes[0].owner == dialog);
    CHECK_EQ(unsigned{GetCurrentThreadId()}, unsigned{fixture.boxes[0].thread});
}

WINE_TEST(AModalInstanceEndsOnSendAndItsMailStillGoesOut)
{
    ServerFixture fixture;
    CHECK(fixture.server.Ready());
    DuringModal([](HWND dialog) {
        SetText(dialog, IDC_SUPPORT_USER_ADDRESS, u"alice@example.net");
        Command(dialog, IDC_SUPPORT_SEND);
    });
    fixture.windows.Run();
    CHECK(!FindWindowW(nullptr, L"Vizirivo Zivav - Support Request"));
    // Once Run returns, the modal instance has no session dialog left.
    CHECK(fixture.windows.SessionDialog() == nullptr);
    // The send started by the ended modal instance still completes, and Settle waits for it.
    fixture.Settle();
    CHECK(fixture.boxes.empty());
    CHECK(Exists(fixture.MailFile(1)));
}

WINE_TEST(AModalInstanceEndsOnCancelAndAFailureAfterItsEndHasNoOwner)
{
    Fixture fixture;
    DuringModal([](HWND dialog) { Command(dialog, IDCANCEL); });
    fixture.windows.Run();
    CHECK(!FindWindowW(nullptr, L"Vizirivo Zivav - Support Request"));
    CHECK(fixture.boxes.empty());

    DuringModal([](HWND dialog) {
        SetText(dialog, IDC_SUPPORT_USER_ADDRESS, u"alice@example.net");
        Command(dialog, IDC_SUPPORT_SEND);
    });
    // A second Run in the same fixture. No server listens, so this send fails after the dialog is
    // gone.
    fixture.windows.Run();
    fixture.Settle();
    CHECK_EQ(size_t{1}, fixture.boxes.size());
    if (fixture.boxes.size() == 1) {
        // With the modal dialog destroyed, the failure box has no owner.
        CHECK(fixture.boxes[0].owner == nullptr);
        CHECK_EQ(Text(text_ids::kSupportFailureCaption), fixture.boxes[0].caption);
    }
}
