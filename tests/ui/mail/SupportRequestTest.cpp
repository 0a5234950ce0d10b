/*
 * Drives SupportRequest end to end. The fixture gives each test its own data, mail and temporary
 * folders, a RecordingUi that counts hides and collects errors, and mail settings pointed at a
 * loopback port. Successful sends go to a Python submission server that saves each accepted
 * message in the mail folder. An embedded Python script then parses the saved message, so tests
 * compare a short printed summary instead of raw MIME. Failures use no server, a server with
 * another password, or a ScriptedServer with fixed replies, and check the error text and caption
 * shown. Send waits for the request's threads before the test reads anything.
 */
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/mail/MailText.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SupportAttachments.h"
#include "ui/mail/SupportInformation.h"
#include "ui/mail/SupportRequest.h"
#include "ui/mail/SystemInformation.h"

using mail_test::BackgroundProcess;
using mail_test::ScriptedServer;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

// One error as the UI was asked to show it, converted to UTF-8 for comparison.
struct ShownError {
    std::string text;
    std::string caption;
};

// Sends run on their own threads, so errors are kept under a mutex. hidden is a plain int that the
// tests read only after the sends have been waited for.
class RecordingUi final : public SupportRequestUi {
public:
    void HideDialog() override { ++hidden; }
    void ShowError(const std::u16string& text, const std::u16string& caption) override
    {
        std::lock_guard lock(_mutex);
        _errors.push_back({Utf16ToUtf8(text), Utf16ToUtf8(caption)});
    }
    // Returns a copy, so the caller can index it without holding the lock.
    std::vector<ShownError> Errors()
    {
        std::lock_guard lock(_mutex);
        return _errors;
    }
    int hidden = 0;

private:
    std::mutex _mutex;
    std::vector<ShownError> _errors;
};

// Looks up the resource text for an id from the built-in strings, as UTF-8, to build the expected
// error messages.
std::string Text(int id)
{
    return Utf16ToUtf8(LoadResourceString(BuiltInStringSource(), id));
}

// The default subject with the trimmed user address filled in, which is what the request sends
// when the subject field is left empty.
std::string DefaultSubject()
{
    return Utf16ToUtf8(
        FormatText(LoadResourceString(BuiltInStringSource(), text_ids::kSupportDefaultSubject), {u"alice@example.net"}));
}

// Prints the mail's addresses and subject, then each leaf part: a text
// part's type, charset and text; an attachment's name and whether its
// gunzipped bytes equal the file of that name in the source folder (argv 2),
// or, for a database, its integrity check and row count.
const char kMailOracle[] = R"(
import sys, os, gzip, sqlite3, tempfile, email, email.policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print('To:', msg['To'], '| Reply-To:', msg['Reply-To'], '| MIME:', msg['MIME-Version'])
print('Subject:', msg['Subject'])
for part in msg.walk():
    if part.is_multipart():
        continue
    data = part.get_payload(decode=True)
    name = part.get_filename()
    if not name:
        print(part.get_content_type(), part.get_content_charset(), repr(data.decode(part.get_content_charset() or 'ascii')))
        continue
    data = gzip.decompress(data)
    source = os.path.join(sys.argv[2], name[:-3])
    if name.endswith('.db.gz') and data.startswith(b'SQLite format 3'):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'copy.db')
            open(path, 'wb').write(data)
            con = sqlite3.connect(path)
            print(name, con.execute('PRAGMA integrity_check').fetchone()[0], con.execute('SELECT count(*) FROM t').fetchone()[0] > 0)
            con.close()
        continue
    print(name, 'same' if os.path.exists(source) and open(source, 'rb').read() == data else 'differs')
)";

// Creates the data, mail and temporary folders. The data folder is where logs and databases are
// looked for, and it is also handed to each request.
class SupportRequestTest : public testing::Test {
protected:
    SupportRequestTest()
    {
        fs::create_directory(data);
        fs::create_directory(mail);
        fs::create_directory(temporary);
    }

    // Host, port, sender, password and support address. The password must match the one the test
    // server is started with; WrongPasswordFailsAtConnect starts a server with a different one.
    SupportMailSettings Settings(int serverPort) const
    {
        return {"127.0.0.1", serverPort, u"sender@example.org", u"secret12", u"support@example.org"};
    }

    // Sends one request and waits until its thread is done.
    void Send(const SupportRequestSnapshot& fields, int serverPort)
    {
        // Waits before the request goes out of scope, so everything its threads do is finished by
        // the time the test checks.
        SupportRequest request(strings, ui, Settings(serverPort), data);
        // A 5 s limit keeps a failed exchange from holding the test for long.
        request.timeoutMs = 5000;
        EXPECT_TRUE(request.OnSend(fields));
        request.WaitForSends();
    }

    std::string Oracle(int n)
    {
        // Parses mail-<n>.eml, the n-th message the server saved, and compares each attachment
        // with the file of the same name in the data folder.
        return mail_test::RunPython(kMailOracle, mail + "/mail-" + std::to_string(n) + ".eml " + data);
    }

    // The addresses carry leading and trailing spaces, so every send also checks trimming: the
    // oracle shows them without spaces.
    static SupportRequestSnapshot Fields(std::u16string text)
    {
        SupportRequestSnapshot fields;
        fields.userAddress = u"  alice@example.net ";
        fields.recipient = u" support@example.org";
        fields.text = std::move(text);
        return fields;
    }

    tpn_test::TemporaryFolder folder;
    std::string data = folder.File("data");
    std::string mail = folder.File("mail");
    std::string temporary = folder.File("tmp");
    // The private folders of the sends go here, where the test can see them.
    tpn_test::ScopedEnvironment temporaryFolder{"TMPDIR", temporary};
    BuiltInStringSource strings;
    RecordingUi ui;
};

// A loopback submission server that saves what it accepts.
class SupportRequestServerTest : public SupportRequestTest {
protected:
    // A free loopback port is picked before the server member, declared after it, builds its
    // command line from it.
    int port = mail_test::FreeLoopbackPort();
    // Runs the repository's smtp_server.py with the port, the account and password it accepts, and
    // the mail folder to save messages into.
    BackgroundProcess server{{"/usr/bin/python3", std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py",
                              std::to_string(port), "sender@example.org", "secret12", mail, "10000000"},
                             port};
};

TEST_F(SupportRequestServerTest, LogsGoAsCompressedPartsInNameOrder)
{
    ASSERT_TRUE(server.Ready());
    // A 10003-byte log, compared byte for byte after the oracle gunzips it.
    std::ofstream(data + "/ZezuzodaRoro.log") << std::string(10000, 'a') << "end";
    std::ofstream(data + "/ZezuzodaRoro-1.log") << "first roll-over\n";
    // An empty log is still attached, as the expected 'same' line for it shows.
    std::ofstream(data + "/ZezuzodaRoro-2.log") << "";
    std::ofstream(data + "/VizirivoZivav.log") << "desktop\n";
    // This database is absent from the expected attachments, because databases were not asked for
    // here.
    std::ofstream(data + "/ClientDatabase.db") << "not asked for";
    // Matches, but cannot be read: left out.
    fs::create_directory(data + "/DevezuzaUpdater-old.log");
    // Non-ASCII text, sent as UTF-8, whose trailing newline arrives as CR LF.
    SupportRequestSnapshot fields = Fields(u"Es geht nicht \u2014 \u043f\u043e\u043c\u043e\u0433\u0438\u0442\u0435\n");
    // Trimmed, and followed by the user's address in parentheses in the sent subject.
    fields.subject = u"  Kein Ton ";
    Send(fields, port);

    EXPECT_EQ(ui.hidden, 1);
    // In the expected list ZezuzodaRoro-1.log comes before ZezuzodaRoro.log because '-' (0x2D)
    // sorts before '.' (0x2E). VizirivoZivav.log still comes last, so names are sorted within each
    // group and not across the whole list.
    EXPECT_TRUE(ui.Errors().empty());
    // The CR LF before the first attachment's boundary stays with the text.
    EXPECT_EQ(Oracle(1), "To: support@example.org | Reply-To: alice@example.net | MIME: 1.0\n"
                         "Subject: Kein Ton (alice@example.net)\n"
                         "text/plain utf-8 'Es geht nicht \u2014 \u043f\u043e\u043c\u043e\u0433\u0438\u0442\u0435\\r\\n\\r\\n'\n"
                         "ZezuzodaRoro-1.log.gz same\n"
                         "ZezuzodaRoro-2.log.gz same\n"
                         "ZezuzodaRoro.log.gz same\n"
                         "VizirivoZivav.log.gz same\n");
    // The compressed copies went to a private folder, gone after the send.
    EXPECT_TRUE(fs::is_empty(temporary));
    // Nothing compressed is left in the data folder either.
    EXPECT_FALSE(fs::exists(data + "/ZezuzodaRoro.log.gz"));
}

TEST_F(SupportRequestServerTest, WithoutAttachmentsOnePlainPartAndTheStandardSubject)
{
    ASSERT_TRUE(server.Ready());
    std::ofstream(data + "/ZezuzodaRoro.log") << "log";
    // Includes a line holding only a dot, which SMTP escapes in transit; the oracle still sees it
    // as a plain '.' line.
    SupportRequestSnapshot fields = Fields(u"Hello\n.\nsupport");
    fields.attachLogs = false;
    Send(fields, port);
    // With no attachments the message has no MIME-Version header and a single text part, and the
    // empty subject becomes the default one.
    EXPECT_EQ(Oracle(1), "To: support@example.org | Reply-To: alice@example.net | MIME: None\n"
                         "Subject: " + DefaultSubject() + "\n"
                         "text/plain utf-8 'Hello\\r\\n.\\r\\nsupport\\r\\n'\n");
}

TEST_F(SupportRequestServerTest, DeletedTextSendsNothing)
{
    ASSERT_TRUE(server.Ready());
    // Empty text counts as nothing to send: the dialog still hides, no error shows, and the server
    // saves no message.
    Send(Fields(u""), port);
    EXPECT_EQ(ui.hidden, 1);
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_FALSE(fs::exists(mail + "/mail-1.eml"));
}

TEST_F(SupportRequestServerTest, DatabasesAreCopiedConsistentlyWhileWritten)
{
    ASSERT_TRUE(server.Ready());
    const std::string database = data + "/ClientDatabase.db";
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
    // The writer waits up to 5 s when the database is locked, so a lock held on the copying side
    // makes it wait instead of failing at once.
    sqlite3_busy_timeout(writer, 5000);
    // WAL lets the writer keep committing while another connection reads the database.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Keeps committing two-row transactions until stopped, so the send copies a database that is
    // changing; only successful commits are counted.
    std::thread writing([&] {
        while (!stop.load()) {
            if (sqlite3_exec(writer, "BEGIN; INSERT INTO t(v) VALUES (randomblob(3000)); "
                                     "INSERT INTO t(v) VALUES (randomblob(5000)); COMMIT;",
                             nullptr, nullptr, nullptr) == SQLITE_OK)
                ++written;
        }
    });
    // Waits for 50 commits, so the table already has rows, which the oracle's count check needs,
    // before the send starts.
    while (written.load() < 50)
        std::this_thread::yield();
    // Not a database at all: it goes as it is.
    std::ofstream(data + "/ServerDatabase.db") << "damaged beyond repair";
    SupportRequestSnapshot fields = Fields(u"db");
    fields.attachLogs = false;
    fields.attachDatabases = true;
    Send(fields, port);
    // The writer is stopped only after the send, so the whole copy was taken while writes were
    // going on.
    stop = true;
    writing.join();
    sqlite3_close(writer);

    EXPECT_TRUE(ui.Errors().empty());
    const std::string printed = Oracle(1);
    // 'ok True' means the copy passed the integrity check and table t has rows; the broken file is
    // attached as it is and matches its source.
    EXPECT_THAT(printed, HasSubstr("ClientDatabase.db.gz ok True\nServerDatabase.db.gz same\n")) << printed;
}

TEST_F(SupportRequestServerTest, OverlappingSendsEachKeepTheirOwnText)
{
    ASSERT_TRUE(server.Ready());
    // One request sends twice, and each message must carry the text of its own send.
    SupportRequest request(strings, ui, Settings(port), data);
    request.timeoutMs = 5000;
    SupportRequestSnapshot fields = Fields(u"what I typed");
    fields.attachLogs = false;
    ASSERT_TRUE(request.OnSend(fields));
    // The user reopens the request at once (its text is reset) and sends again.
    request.ResetFields(fields);
    fields.attachLogs = false;
    fields.text += u"and more";
    ASSERT_TRUE(request.OnSend(fields));
    request.WaitForSends();
    // Keeps only the text part of each printed summary, from its last 'text/plain' on.
    auto body = [&](int n) {
        const std::string printed = Oracle(n);
        return printed.substr(printed.rfind("text/plain"));
    };
    // Unordered, because the two sends run concurrently and either one may reach the server first.
    EXPECT_THAT((std::vector<std::string>{body(1), body(2)}),
                UnorderedElementsAre("text/plain utf-8 'what I typed\\r\\n'\n",
                                     "text/plain utf-8 'and more\\r\\n'\n"));
}

TEST_F(SupportRequestTest, WrongPasswordFailsAtConnect)
{
    const int port = mail_test::FreeLoopbackPort();
    // This server accepts the password other123 while the settings send secret12, so the login is
    // refused.
    BackgroundProcess server({"/usr/bin/python3", std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py",
                              std::to_string(port), "sender@example.org", "other123", mail, "1000000"},
                             port);
    ASSERT_TRUE(server.Ready());
    tpn_test::LogCapture log;
    Send(Fields(u"text"), port);
    const std::vector<ShownError> errors = ui.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].text, testing::StartsWith(Text(text_ids::kSupportFailure) + Text(text_ids::kSupportNoConnection)));
    // 535 is the SMTP reply for failed authentication, and it is carried into the shown text.
    EXPECT_THAT(errors[0].text, HasSubstr("535"));
    EXPECT_EQ(errors[0].caption, Text(text_ids::kSupportFailureCaption));
    // The same text is also written to the log.
    EXPECT_TRUE(log.Has(errors[0].text));
}

TEST_F(SupportRequestTest, NoServerFailsAtConnect)
{
    // Nothing listens on a fresh free port, so the error ends with the socket's connection-refused
    // text.
    Send(Fields(u"text"), mail_test::FreeLoopbackPort());
    const std::vector<ShownError> errors = ui.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, Text(text_ids::kSupportFailure) + Text(text_ids::kSupportNoConnection) +
                                  Utf16ToUtf8(SocketErrorText(kSocketConnectionRefused)));
    EXPECT_EQ(errors[0].caption, Text(text_ids::kSupportFailureCaption));
}

TEST_F(SupportRequestTest, RefusedRecipientFailsAtSend)
{
    // Greets, then answers each line the client sends with the next reply in turn. The sixth
    // reply, 550, refuses the recipient.
    ScriptedServer server([](int fd) {
        ScriptedServer::Send(fd, "220 hi\r\n");
        for (const char* reply : {"250 ok", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok", "250 ok",
                                  "550 no such user here"})
            if (!ScriptedServer::ReadLine(fd).empty())
                ScriptedServer::Send(fd, std::string(reply) + "\r\n");
        // Reads until QUIT, so the client's closing exchange after the refusal is consumed before
        // the goodbye.
        while (!ScriptedServer::ReadLine(fd).starts_with("QUIT")) {
        }
        ScriptedServer::Send(fd, "221 bye\r\n");
    });
    tpn_test::LogCapture log;
    Send(Fields(u"text"), server.Port());
    const std::vector<ShownError> errors = ui.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // A refusal after a successful connection gives kSupportRefused as the second text instead of
    // kSupportNoConnection.
    EXPECT_THAT(errors[0].text, testing::StartsWith(Text(text_ids::kSupportFailure) + Text(text_ids::kSupportRefused)));
    EXPECT_THAT(errors[0].text, HasSubstr("550 no such user here"));
    EXPECT_EQ(errors[0].caption, Text(text_ids::kSupportFailureCaption));
    EXPECT_TRUE(log.Has(errors[0].text));
}

TEST_F(SupportRequestTest, BadAddressesAreRefusedWithTheValidatorsText)
{
    // One case per validator check, and each expected message is the validator's own text for that
    // id.
    const std::pair<std::u16string, int> cases[] = {
        {u"a@b.c", text_ids::kEmailLength},
        {u"al ice@example.org", text_ids::kEmailCharacters},
        {u"alice@example", text_ids::kEmailForm},
        {u"alice@home@example.org", text_ids::kEmailForm},
    };
    // No server listens on this port, but that does not matter, because every address is refused
    // before a send would start.
    SupportRequest request(strings, ui, Settings(mail_test::FreeLoopbackPort()), data);
    for (const auto& [address, id] : cases) {
        SupportRequestSnapshot fields = Fields(u"text");
        fields.userAddress = address;
        EXPECT_FALSE(request.OnSend(fields));
    }
    request.WaitForSends();
    // Refused addresses keep the dialog open and show their errors in case order, under the
    // address caption.
    EXPECT_EQ(ui.hidden, 0);
    const std::vector<ShownError> errors = ui.Errors();
    ASSERT_EQ(errors.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(errors[i].text, Text(cases[i].second));
        EXPECT_EQ(errors[i].caption, Text(text_ids::kSupportAddressCaption));
    }
}

TEST(SupportSubjectTest, InitialSubjectNamesAccountAndLocation)
{
    // A location is added only when there is a non-empty account. A missing or empty account gives
    // an empty subject whatever the location, and null and empty strings behave alike.
    struct Case {
        const char* account;
        const char* location;
        const char16_t* expected;
    } cases[] = {
        {"alice", "Office", u"Support Request from alice's Office computer"},
        {"alice", nullptr, u"Support Request from alice"},
        {"alice", "", u"Support Request from alice"},
        {nullptr, "Office", u""},
        {"", "Office", u""},
    };
    tpn_test::TemporaryFolder folder;
    for (const Case& c : cases) {
        // A fresh store for each case, so values from earlier cases do not carry over.
        UserPreferences preferences(std::make_unique<MemoryPreferenceStore>(),
                                    std::make_unique<FileKeyDataProtector>(folder.File("key")));
        if (c.account) {
            ASSERT_TRUE(preferences.SetUtf8StringValue(u"Account Name", c.account));
        }
        if (c.location) {
            ASSERT_TRUE(preferences.SetUtf8StringValue(u"Peer Location", c.location));
        }
        EXPECT_EQ(InitialSupportSubject(preferences), c.expected);
    }
}

TEST_F(SupportRequestTest, OpeningFillsTheFieldsAndReopeningResetsTextAndBoxes)
{
    UserPreferences preferences(std::make_unique<MemoryPreferenceStore>(),
                                std::make_unique<FileKeyDataProtector>(folder.File("key")));
    ASSERT_TRUE(preferences.SetUtf8StringValue(u"Account Name", "alice"));
    ASSERT_TRUE(preferences.SetIntValue(u"Scan Status", 1));
    NativeSystemInformation system;
    NativeProcessRunner runner;
    // An empty installation folder, so gathering the information leaves out the network block and
    // runs no program.
    SupportEnvironment environment{preferences, system, runner, "", data};
    SupportRequest request(strings, ui, Settings(1), data);

    // Initialize takes the recipient from the settings and the subject from the preferences, turns
    // logs on and databases off, and sets the text to the gathered information.
    SupportRequestSnapshot fields = request.Initialize(environment);
    EXPECT_EQ(fields.recipient, u"support@example.org");
    EXPECT_EQ(fields.subject, u"Support Request from alice");
    EXPECT_TRUE(fields.attachLogs);
    EXPECT_FALSE(fields.attachDatabases);
    EXPECT_EQ(fields.text, request.Information());
    EXPECT_THAT(Utf16ToUtf8(fields.text), HasSubstr("Vizirivo Zivav Build Number: 920"));

    fields.userAddress = u"alice@example.net";
    fields.subject = u"mine";
    fields.text = u"typed";
    fields.attachLogs = false;
    fields.attachDatabases = true;
    // ResetFields keeps the address and subject the user typed, but puts back the information text
    // and the default check boxes.
    request.ResetFields(fields);
    EXPECT_EQ(fields.userAddress, u"alice@example.net");
    EXPECT_EQ(fields.subject, u"mine");
    EXPECT_EQ(fields.text, request.Information());
    EXPECT_TRUE(fields.attachLogs);
    EXPECT_FALSE(fields.attachDatabases);

    // The information is gathered once.
    const std::u16string first = request.Information();
    // A preference change after the first gathering does not change the text, because Initialize
    // reuses the information it already gathered.
    ASSERT_TRUE(preferences.SetIntValue(u"Account Autologon", 7));
    EXPECT_EQ(request.Initialize(environment).text, first);
}

TEST(SupportAttachmentsTest, FailedCompressionLeavesNothingBehind)
{
    tpn_test::TemporaryFolder folder;
    std::ofstream(folder.File("source")) << std::string(100000, 'x');
    fs::create_directory(folder.File("folder"));
    // Opens, but every read fails.
    EXPECT_FALSE(GzipFile(folder.File("folder"), folder.File("folder.gz")));
    // A failed compression removes the partial target.
    EXPECT_FALSE(fs::exists(folder.File("folder.gz")));
    // A target whose writes fail: a full device.
    fs::create_symlink("/dev/full", folder.File("full.gz"));
    // Every write to /dev/full fails for lack of space, so GzipFile reports failure.
    EXPECT_FALSE(GzipFile(folder.File("source"), folder.File("full.gz")));
    // A missing source fails without creating the target.
    EXPECT_FALSE(GzipFile(folder.File("missing"), folder.File("missing.gz")));
    EXPECT_FALSE(fs::exists(folder.File("missing.gz")));
    EXPECT_TRUE(GzipFile(folder.File("source"), folder.File("source.gz")));
    // 100000 repeated bytes compress to under 1000, which shows the output really is compressed.
    EXPECT_LT(fs::file_size(folder.File("source.gz")), 1000u);
}

TEST(SupportAttachmentsTest, PatternsMatchInNameOrder)
{
    tpn_test::TemporaryFolder folder;
    for (const char* name : {"b.log", "a.log", ".hidden.log", "a.log.1", "c.txt"})
        std::ofstream(folder.File(name)) << name;
    // Only names matching the pattern come back, in sorted order; the dot-file and a.log.1 are
    // left out.
    EXPECT_THAT(ExpandPattern(folder.Path(), "*.log"), ElementsAre(folder.File("a.log"), folder.File("b.log")));
    EXPECT_THAT(ExpandPattern(folder.Path(), "c.txt"), ElementsAre(folder.File("c.txt")));
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(ExpandPattern(folder.File("none"), "*").empty());
}

} // namespace
