/*
 * Runs CVrkSMTPConnection end to end against three kinds of peer: a Python SMTP server that saves
 * each mail into the test folder, ScriptedServer threads that play fixed reply sequences, and no
 * server at all. Saved mails are checked byte for byte, or through a Python email parser that
 * prints the subject, part types, file names and payload hashes; these are compared with hashes
 * computed here. Failures are judged by the exception's facility, numeric code and the server
 * reply it carries. Each test holds a FixedMailEnvironment, which the expected identifiers and
 * texts depend on.
 */
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "MailTestSupport.h"
#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"
#include "ui/mail/MailText.h"
#include "ui/mail/SMTPConnection.h"

using mail_test::BackgroundProcess;
using mail_test::FixedMailEnvironment;
using mail_test::ScriptedServer;

namespace {

// The login given here matches the arguments the server script is started with, so only the port
// varies between tests.
SupportMailSettings TestSettings(int port)
{
    return {"127.0.0.1", port, u"sender@example.org", u"secret12", u"support@example.org"};
}

std::string SmtpServerScript()
{
    return std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py";
}

// The body has a line starting with a dot and a line that is only a dot. This shows that
// dot-stuffing is undone on arrival and that the data does not end early.
CVrkSMTPMessage SmallMessage()
{
    CVrkSMTPMessage message;
    message.m_From = CVrkSMTPAddress(u"", u"sender@example.org");
    message.AddRecipient(CVrkSMTPAddress(u"", u"support@example.org"));
    message.m_sSubject = u"Test";
    message.AddTextBody(u"line\n.dot line\n.\nend");
    return message;
}

// Reads the mail the server saved and prints, through Python's reader,
// the subject and for each leaf part its content type, file name and the
// SHA-256 of its decoded payload (gunzipped when it is an attachment).
const char kMailOracle[] = R"(
import sys, gzip, hashlib, email, email.policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(msg['Subject'])
for part in msg.walk():
    if part.is_multipart():
        continue
    data = part.get_payload(decode=True)
    if part.get_filename():
        data = gzip.decompress(data)
    print(part.get_content_type(), part.get_filename(), hashlib.sha256(data).hexdigest())
)";

// Returns lower-case hex with the high nibble first, the same form as hexdigest() in the oracle,
// so the two outputs compare as plain strings.
std::string Sha256(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    for (unsigned char c : digest) {
        static const char digits[] = "0123456789abcdef";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class SmtpServerTest : public testing::Test {
protected:
    // The declaration order matters: folder and port must exist before server's arguments are
    // built. The server stores mail-N.eml and mail-N.rcpt in folder, numbered from 1.
    FixedMailEnvironment environment;
    tpn_test::TemporaryFolder folder;
    int port = mail_test::FreeLoopbackPort();
    BackgroundProcess server{{"/usr/bin/python3", SmtpServerScript(), std::to_string(port), "sender@example.org",
                              "secret12", folder.Path(), "1000000"},
                             port};
};

TEST_F(SmtpServerTest, MailWithTwoAttachmentsArrivesIntact)
{
    ASSERT_TRUE(server.Ready());
    std::string sources[2];
    for (int i = 0; i < 2; ++i) {
        // The two sources are deterministic binary data of 5000 and 10000 bytes with values from 0
        // to 250, so base64 is exercised on arbitrary bytes.
        for (int k = 0; k < 5000 * (i + 1); ++k)
            sources[i] += char((k * 131 + i) % 251);
        std::string name = folder.File("source" + std::to_string(i));
        std::ofstream(name, std::ios::binary) << sources[i];
        tpn_test::CommandOutput output;
        // gzip -k keeps the source and writes source<i>.gz next to it. The oracle gunzips
        // attachment payloads, so its hashes must equal those of the raw sources.
        ASSERT_TRUE(tpn_test::RunCommand("gzip -k " + name, output));
    }
    CVrkSMTPMessage message = SmallMessage();
    // A UTF-8 charset and a non-ASCII subject force encoded words in the header. SetMime makes the
    // text body the first child part, so the attachments can follow it.
    message.m_RootPart.m_sCharset = u"UTF-8";
    message.m_sSubject = u"Bitte \u00fcberpr\u00fcfen";
    message.SetMime(true);
    for (int i = 0; i < 2; ++i) {
        CVrkSMTPBodyPart part;
        ASSERT_TRUE(part.SetFilename(Utf8ToUtf16(folder.File("source" + std::to_string(i) + ".gz"))));
        message.AddBodyPart(part);
    }
    CVrkSMTPConnection connection(TestSettings(port));
    connection.m_dwTimeout = 30000;
    connection.Connect();
    connection.SendMessage(message);
    connection.Disconnect();

    // The expected text hash includes the final CR LF that the existing note refers to.
    std::string printed = mail_test::RunPython(kMailOracle, folder.File("mail-1.eml"));
    // The CR LF before an attachment's boundary line stays with the text.
    EXPECT_EQ(printed, "Bitte \u00fcberpr\u00fcfen\n"
                       "text/plain None " + Sha256("line\r\n.dot line\r\n.\r\nend\r\n") + "\n"
                       "application/octet-stream source0.gz " + Sha256(sources[0]) + "\n"
                       "application/octet-stream source1.gz " + Sha256(sources[1]) + "\n");
}

TEST_F(SmtpServerTest, PlainBodyKeepsItsDotLines)
{
    ASSERT_TRUE(server.Ready());
    CVrkSMTPMessage message = SmallMessage();
    CVrkSMTPConnection connection(TestSettings(port));
    connection.m_dwTimeout = 30000;
    connection.Connect();
    connection.SendMessage(message);
    connection.Disconnect();
    std::ifstream saved(folder.File("mail-1.eml"), std::ios::binary);
    std::string mail((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The saved file must end with the body exactly as given, apart from CR LF line ends. Any dot
    // doubled for transport must be gone again, and the lone dot line must not have ended the
    // data.
    EXPECT_TRUE(mail.ends_with("\r\n\r\nline\r\n.dot line\r\n.\r\nend\r\n")) << mail;
    std::ifstream envelope(folder.File("mail-1.rcpt"));
    std::string rcpt((std::istreambuf_iterator<char>(envelope)), std::istreambuf_iterator<char>());
    // The .rcpt file lists the envelope sender and then the recipient, one per line.
    EXPECT_EQ(rcpt, "sender@example.org\nsupport@example.org\n");
}

TEST_F(SmtpServerTest, WrongPasswordIsRefusedWithTheReply)
{
    ASSERT_TRUE(server.Ready());
    SupportMailSettings settings = TestSettings(port);
    settings.password = u"wrong123";
    CVrkSMTPConnection connection(settings);
    connection.m_dwTimeout = 30000;
    try {
        connection.Connect();
        FAIL() << "connected";
    } catch (const CVrkSMTPException& error) {
        // A refused login is an interface-facility error with code 529. It keeps the server's 535
        // reply, and its error text quotes that reply.
        EXPECT_EQ(error.Facility(), kSmtpFacilityInterface);
        EXPECT_EQ(error.Code(), 529u);
        EXPECT_THAT(Utf16ToUtf8(error.Reply()), testing::StartsWith("535"));
        EXPECT_THAT(Utf16ToUtf8(error.GetErrorText()), testing::HasSubstr(Utf16ToUtf8(error.Reply())));
    }
}

// The 11-byte file is one byte over the part's limit of 10. The scripted server accepts the whole
// dialog, so the failure can only come from the attachment.
TEST(MailAttachmentTest, TooLargeAttachmentFailsWith514)
{
    FixedMailEnvironment environment;
    tpn_test::TemporaryFolder folder;
    std::ofstream(folder.File("big")) << std::string(11, 'x');
    CVrkSMTPMessage message = SmallMessage();
    message.SetMime(true);
    CVrkSMTPBodyPart part;
    ASSERT_TRUE(part.SetFilename(Utf8ToUtf16(folder.File("big"))));
    part.m_dwMaxAttachmentSize = 10;
    message.AddBodyPart(part);
    ScriptedServer server([](int fd) {
        ScriptedServer::Send(fd, "220 hi\r\n");
        // These replies answer EHLO, the login exchange, MAIL, RCPT and DATA in turn. A read that
        // returns nothing means the client closed, and then no reply is sent.
        for (const char* reply : {"250 ok", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok", "250 ok", "250 ok",
                                  "354 go"})
            if (!ScriptedServer::ReadLine(fd).empty())
                ScriptedServer::Send(fd, std::string(reply) + "\r\n");
        // Whatever follows DATA is ignored until QUIT, which gets the closing reply.
        while (!ScriptedServer::ReadLine(fd).starts_with("QUIT")) {
        }
        ScriptedServer::Send(fd, "221 bye\r\n");
    });
    CVrkSMTPConnection connection(TestSettings(server.Port()));
    connection.m_dwTimeout = 30000;
    connection.Connect();
    try {
        connection.SendMessage(message);
        FAIL() << "sent";
    } catch (const CVrkSMTPException& error) {
        EXPECT_EQ(error.Code(), 514u);
    }
}

// A server that answers each command with the next reply; "" closes the
// connection instead, "~" stays silent until the client gives up.
std::function<void(int)> Replies(std::vector<std::string> greeting, std::vector<std::string> replies)
{
    // Greeting pieces are sent separately with pauses, so a case such as "22" followed by "0 hi"
    // tests that the client joins a reply split across reads.
    return [greeting, replies](int fd) {
        for (const std::string& piece : greeting) {
            ScriptedServer::Send(fd, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (size_t i = 0; i < replies.size(); ++i) {
            std::string line = ScriptedServer::ReadLine(fd);
            // At DATA this sends the 354 reply, swallows the message up to the lone dot, and
            // advances i so the next reply answers the end of data. When DATA has no reply after
            // it, it is treated like any other command.
            if (line == "DATA" && i + 1 < replies.size()) {
                // The data's own reply follows its end mark.
                ScriptedServer::Send(fd, replies[i]);
                while (ScriptedServer::ReadLine(fd) != ".") {
                }
                ++i;
            }
            const std::string& reply = replies[i];
            if (reply.empty())
                return;
            if (reply == "~") {
                ScriptedServer::ReadLine(fd);
                return;
            }
            // Multi-line replies come in separate segments.
            size_t start = 0;
            // Each CR LF-terminated line goes in its own send with a pause, so multi-line replies
            // arrive in pieces. A reply without a CR LF sends nothing.
            for (size_t end; (end = reply.find("\r\n", start)) != std::string::npos; start = end + 2) {
                ScriptedServer::Send(fd, reply.substr(start, end + 2 - start));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // After the script ends, the handler keeps reading until ReadLine returns nothing, so the
        // client's QUIT or close is absorbed.
        while (!ScriptedServer::ReadLine(fd).empty()) {
        }
    };
}

// These are the EHLO reply and the three replies of the login exchange, shared by cases that fail
// at a later step.
const std::vector<std::string> kLogin = {"250 ok\r\n", "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"};

TEST(SmtpScriptedTest, RepliesAndFailures)
{
    FixedMailEnvironment environment;
    auto with = [](const std::vector<std::string>& before, std::initializer_list<std::string> after) {
        std::vector<std::string> all(before);
        all.insert(all.end(), after);
        return all;
    };
    std::string endless;
    // This builds a greeting of at least 70 KiB made only of continuation lines. The client must
    // stop reading and fail instead of waiting for a final line.
    while (endless.size() < 70 * 1024)
        endless += "220-" + std::string(60, 'x') + "\r\n";
    // A replyText of nullptr skips the reply check, and an empty one expects an empty reply. The
    // success cases also cover a bare "250", a 251 reply to RCPT and a login prompt in a different
    // letter case.
    struct Case {
        const char* name;
        std::vector<std::string> greeting, replies;
        unsigned facility, code; // 0: success
        const char* replyText;
    } cases[] = {
        {"greeting 554", {"554 no service here\r\n"}, {}, 4, 512, "554 no service here"},
        {"split replies, bare 250, RCPT 251",
         {"22", "0 hi\r\n"},
         {"250-first\r\n250-second\r\n250 last\r\n", "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n",
          "250\r\n", "251 forwarded\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"},
         0, 0, ""},
        {"capital Username", {"220 hi\r\n"},
         {"250 ok\r\n", "334 VVNFUk5BTUU6\r\n", "334 cGFzc3dvcmQ6\r\n", "235 ok\r\n", "250 ok\r\n", "250 ok\r\n",
          "354 go\r\n", "250 ok\r\n", "221 bye\r\n"},
         0, 0, ""},
        {"AUTH 504", {"220 hi\r\n"}, {"250 ok\r\n", "504 no such mechanism\r\n"}, 4, 525, "504 no such mechanism"},
        {"other challenge", {"220 hi\r\n"}, {"250 ok\r\n", "334 TG9naW46\r\n"}, 4, 526, "334 TG9naW46"},
        {"silent EHLO", {"220 hi\r\n"}, {"~"}, 4, 516, ""},
        {"MAIL refused", {"220 hi\r\n"}, with(kLogin, {"550 go away\r\n"}), 4, 519, "550 go away"},
        {"close after DATA", {"220 hi\r\n"}, with(kLogin, {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", ""}), 4, 521, ""},
        {"endless reply", {endless}, {}, 4, 512, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(Replies(c.greeting, c.replies));
        CVrkSMTPConnection connection(TestSettings(server.Port()));
        // The short timeout lets the silent-EHLO case end quickly.
        connection.m_dwTimeout = 300;
        try {
            connection.Connect();
            CVrkSMTPMessage message = SmallMessage();
            connection.SendMessage(message);
            connection.Disconnect();
            // Reaching this point is correct only for cases that expect code 0.
            EXPECT_EQ(c.code, 0u);
        } catch (const CVrkSMTPException& error) {
            EXPECT_EQ(error.Code(), c.code) << Utf16ToUtf8(error.GetErrorText());
            // A server gone after DATA may also surface as a socket error.
            if (error.Facility() != kSmtpFacilityWin32 || std::string(c.name) != "close after DATA") {
                EXPECT_EQ(error.Facility(), c.facility);
            }
            if (c.replyText) {
                EXPECT_EQ(Utf16ToUtf8(error.Reply()), c.replyText);
            }
        }
    }
}

TEST(SmtpScriptedTest, NoServerIsASocketError)
{
    // A port that is reserved but never listened on makes the connect itself fail. This must come
    // back as connection refused in the kSmtpFacilityWin32 facility, with a non-empty text.
    CVrkSMTPConnection connection(TestSettings(mail_test::FreeLoopbackPort()));
    try {
        connection.Connect();
        FAIL() << "connected";
    } catch (const CVrkSMTPException& error) {
        EXPECT_EQ(error.Facility(), kSmtpFacilityWin32);
        EXPECT_EQ(error.Code(), unsigned(kSocketConnectionRefused));
        EXPECT_FALSE(error.GetErrorText().empty());
    }
}

} // namespace

namespace {

// Exposes the envelope commands for a direct look at their text.
class EnvelopeCommands : public CVrkSMTPConnection {
public:
    // The port is only needed by the constructor; these tests never connect.
    EnvelopeCommands() : CVrkSMTPConnection(TestSettings(587)) {}
    using CVrkSMTPConnection::FormMailFromCommand;
};

TEST(SmtpEnvelopeTest, DeliveryStatusNotificationOptions)
{
    FixedMailEnvironment environment;
    EnvelopeCommands commands;
    std::u16string envelopeId;
    // A value of -1 gives the bare command and leaves envelopeId empty. 3 with true adds RET=FULL
    // and an ENVID whose digits are those of the first fixed identifier without dashes. The third
    // call gets the same ENVID and RET=HDRS, and the line break after the address is dropped.
    EXPECT_EQ(commands.FormMailFromCommand(u"a@b.c", -1, true, envelopeId), "MAIL FROM:<a@b.c>\r\n");
    EXPECT_TRUE(envelopeId.empty());
    EXPECT_EQ(commands.FormMailFromCommand(u"a@b.c", 3, true, envelopeId),
              "MAIL FROM:<a@b.c> RET=FULL ENVID=00000000000040008000000000000001\r\n");
    EXPECT_EQ(commands.FormMailFromCommand(u"a@b.c\r\n", 0, false, envelopeId),
              "MAIL FROM:<a@b.c> RET=HDRS ENVID=00000000000040008000000000000001\r\n");
}

} // namespace
