/*
 * Tests the message-building side of the mail code: address parsing and formatting, body parts,
 * the MailText encoders, part and message headers, time zones and the MIME switch. Several checks
 * hand the produced bytes to Python's quopri or email packages and compare what they decode with
 * the input, so an independent reader judges the output. FixedMailEnvironment keeps boundaries,
 * identifiers and the date fixed, which lets the header tests compare exact text.
 */
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "support/TemporaryFolder.h"
#include "ui/mail/MailText.h"
#include "ui/mail/SMTPException.h"
#include "ui/mail/SMTPMessage.h"

using mail_test::FixedMailEnvironment;
using mail_test::RunPython;
using mail_test::ToUtf8;

namespace {

// Parse accepts "Name <addr>", "addr (Name)" and a bare address, trimming blanks in each. The last
// case shows that empty brackets are not taken as the address, so the whole trimmed text becomes
// the address.
TEST(SMTPAddressTest, ParsesTheThreeForms)
{
    struct Case {
        std::u16string text, name, address;
    } cases[] = {
        {u"  Ada Lovelace   <ada@example.org> ", u"Ada Lovelace", u"ada@example.org"},
        {u"ada@example.org  ( Ada Lovelace )", u"Ada Lovelace", u"ada@example.org"},
        {u"  ada@example.org ", u"", u"ada@example.org"},
        {u"<> ada@example.org", u"", u"<> ada@example.org"}, // nothing between the brackets
    };
    for (const Case& c : cases) {
        CVrkSMTPAddress address = CVrkSMTPAddress::Parse(c.text);
        EXPECT_EQ(address.m_sFriendlyName, c.name) << ToUtf8(c.text);
        EXPECT_EQ(address.m_sEmailAddress, c.address) << ToUtf8(c.text);
    }
    // Format writes the name followed by the bracketed address, or just the address when the name
    // is empty.
    EXPECT_EQ(CVrkSMTPAddress(u"Ada", u"a@b.c").Format(u"iso-8859-1"), "Ada <a@b.c>");
    EXPECT_EQ(CVrkSMTPAddress(u"", u"a@b.c").Format(u"iso-8859-1"), "a@b.c");
}

TEST(SMTPBodyPartTest, TextLineEndsBecomeCrLf)
{
    FixedMailEnvironment environment;
    CVrkSMTPBodyPart part;
    part.m_sContentType = u"text/html";
    // Every lone CR, lone LF and CR LF becomes CR LF, so "\r\r\n" yields two line ends. SetText
    // also resets the content type to text/plain.
    part.SetText(u"one\rtwo\nthree\r\nfour\r\r\n");
    EXPECT_EQ(part.m_sText, u"one\r\ntwo\r\nthree\r\nfour\r\n\r\n");
    EXPECT_EQ(part.m_sContentType, u"text/plain");
}

TEST(MailTextTest, QuotedPrintableEscapesAndCuts)
{
    // '=', control bytes and bytes above 127 become =XX with upper-case hex. Tab, blank, '~' and
    // an existing CR LF pass through.
    EXPECT_EQ(EncodeQuotedPrintable("a=b\tc d\r\n\x01\xe9~"), "a=3Db\tc d\r\n=01=E9~");
    std::string letters(100, 'x');
    // With no blank to cut at, 77 characters plus the soft-break '=' fill a 78-character line, and
    // the remaining 23 follow.
    EXPECT_EQ(EncodeQuotedPrintable(letters), std::string(77, 'x') + "=\r\n" + std::string(23, 'x'));
    // A blank inside the line is the preferred place to cut.
    std::string words = std::string(40, 'a') + " " + std::string(60, 'b');
    EXPECT_EQ(EncodeQuotedPrintable(words), std::string(40, 'a') + " =\r\n" + std::string(60, 'b'));
}

TEST(MailTextTest, QuotedPrintableNeverSplitsAnEscape)
{
    // After 75 and 76 plain characters the cut would fall inside "=E9".
    for (size_t plain : {74u, 75u, 76u, 77u}) {
        // The single escaped byte follows 74 to 77 plain characters, so it falls on each possible
        // cut position. The trailing "next =" adds a literal '=' just before a line end.
        std::string text = std::string(plain, 'x') + "\xe9" + std::string(40, 'y') + "\r\nnext =\r\n";
        std::string encoded = EncodeQuotedPrintable(text);
        size_t start = 0;
        while (start < encoded.size()) {
            size_t end = encoded.find("\r\n", start);
            if (end == std::string::npos)
                end = encoded.size();
            // Every output line, soft breaks included, must stay within 78 characters.
            EXPECT_LE(end - start, 78u) << encoded;
            start = end + 2;
        }
        tpn_test::TemporaryFolder folder;
        std::ofstream(folder.File("in"), std::ios::binary) << encoded;
        std::ofstream(folder.File("expected"), std::ios::binary) << text;
        // quopri decodes the output. The script prints "same" when it round-trips to the input
        // bytes, and otherwise prints the decoded data for the failure message.
        std::string verdict = RunPython("import quopri, sys\n"
                                        "data = quopri.decodestring(open(sys.argv[1], 'rb').read())\n"
                                        "print('same' if data == open(sys.argv[2], 'rb').read() else data)\n",
                                        folder.File("in") + " " + folder.File("expected"));
        EXPECT_EQ(verdict, "same\n") << plain;
    }
}

TEST(MailTextTest, DotStuffing)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {".", ".."},
        {".\r\nx", "..\r\nx"},
        {".x", ".x"},
        {"a\r\n.b\r\n..c\r\n.", "a\r\n..b\r\n...c\r\n.."},
        {"a\n.b", "a\n.b"},
    };
    // The cases pin down which dots count as leading and get doubled, including that a bare LF
    // does not start a new line for this purpose.
    for (const Case& c : cases)
        EXPECT_EQ(DotStuff(c.in), c.out) << c.in;
}

TEST(MailTextTest, Base64RoundTripsAndRefusesGarbage)
{
    std::string bytes;
    // The 300 bytes come from i * 7 wrapped into a char, so many different byte values appear.
    for (int i = 0; i < 300; ++i)
        bytes += char(i * 7);
    std::string broken = EncodeBase64(bytes, true);
    // With line breaks on, the first CR LF comes after 76 base64 characters; with them off, no CR
    // appears at all.
    EXPECT_EQ(broken.find("\r\n"), 76u);
    EXPECT_EQ(EncodeBase64(bytes, false).find('\r'), std::string::npos);
    // The decoder skips the CR LF breaks that the encoder inserted.
    EXPECT_EQ(DecodeBase64Text(broken), bytes);
    EXPECT_EQ(EncodeBase64("ab", false), "YWI=");
    EXPECT_EQ(DecodeBase64Text("VXNlcm5hbWU6"), "Username:");
    // A lone character, a character outside the alphabet and data after padding are all rejected
    // by throwing.
    for (const char* bad : {"a", "ab!c", "YQ==YQ=="})
        EXPECT_THROW((void)DecodeBase64Text(bad), CVrkSMTPException) << bad;
}

TEST(SMTPBodyPartTest, AttachmentBodies)
{
    FixedMailEnvironment environment;
    tpn_test::TemporaryFolder folder;
    std::ofstream(folder.File("empty.log"));
    std::ofstream(folder.File("big.log")) << std::string(101, 'z');
    std::ofstream(folder.File("fits.log")) << std::string(100, 'z');
    struct Case {
        std::string name;
        bool ok;
        std::string body;
    } cases[] = {
        {"empty.log", true, ""},
        {"fits.log", true, EncodeBase64(std::string(100, 'z'), true)},
        {"big.log", false, ""},
        {"missing.log", false, ""},
    };
    for (const Case& c : cases) {
        CVrkSMTPBodyPart part;
        // SetFilename succeeds even for a file that does not exist, and the title is the bare file
        // name. GetBody then fails for the missing file and for one over m_dwMaxAttachmentSize. A
        // file of exactly 100 bytes is accepted, and an empty file gives an empty body.
        ASSERT_TRUE(part.SetFilename(Utf8ToUtf16(folder.File(c.name))));
        EXPECT_EQ(part.m_sTitle, Latin1ToUtf16(c.name));
        part.m_dwMaxAttachmentSize = 100;
        std::string body = "untouched";
        EXPECT_EQ(part.GetBody(body), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(body, c.body) << c.name;
        }
    }
}

TEST(SMTPBodyPartTest, ExactPartHeaders)
{
    FixedMailEnvironment environment;
    CVrkSMTPBodyPart root;                       // ...0001
    CVrkSMTPBodyPart text;                       // ...0002
    text.SetText(u"hi");
    CVrkSMTPBodyPart file;                       // ...0003
    // The quote and line break in the file name test escaping in the name and filename parameters
    // and removal of the CR LF.
    ASSERT_TRUE(file.SetFilename(u"/tmp/a\"b\r\n.log"));
    file.m_sContentID = u"<id\r\n1>";
    root.AddChild(text);
    root.AddChild(file);
    std::string header;
    ASSERT_TRUE(root.GetChild(0).GetHeader(header));
    // The first child's header opens with CR LF before its boundary, and a text part defaults to
    // quoted-printable.
    EXPECT_EQ(header, "\r\n--00000000-0000-4000-8000-000000000001\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    ASSERT_TRUE(root.GetChild(1).GetHeader(header));
    // The attachment header starts with an extra CR LF that ends the previous part's body before
    // the boundary line. The quote is backslash-escaped in both parameters, and the line break in
    // the Content-ID is removed.
    EXPECT_EQ(header, "\r\n\r\n--00000000-0000-4000-8000-000000000001\r\n"
                      "Content-Type: application/octet-stream; name=\"a\\\"b.log\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment; filename=\"a\\\"b.log\"\r\n"
                      "Content-ID: <id1>\r\n\r\n");
    root.GetChild(0).m_bQuotedPrintable = false;
    root.GetChild(0).AddChild(CVrkSMTPBodyPart());
    ASSERT_TRUE(root.GetChild(0).GetHeader(header));
    // With quoted-printable off, the transfer-encoding line is gone. A part with children adds a
    // Boundary parameter carrying its own identifier, ...0002 here.
    EXPECT_EQ(header, "\r\n--00000000-0000-4000-8000-000000000001\r\n"
                      "Content-Type: text/plain; charset=iso-8859-1; Boundary=\"00000000-0000-4000-8000-000000000002\"\r\n\r\n");
    ASSERT_TRUE(root.GetFooter(header));
    // The footer closes the root boundary with a trailing "--".
    EXPECT_EQ(header, "\r\n--00000000-0000-4000-8000-000000000001--");
}

TEST(SMTPMessageTest, PlainMessageHeader)
{
    FixedMailEnvironment environment(0);
    CVrkSMTPMessage message;
    message.m_From = CVrkSMTPAddress(u"", u"support@example.org");
    message.AddRecipient(CVrkSMTPAddress(u"", u"a@example.org"));
    message.AddRecipient(CVrkSMTPAddress(u"Bee", u"b@example.org"));
    message.m_CCRecipients.push_back(std::make_unique<CVrkSMTPAddress>(u"", u"c@example.org"));
    message.m_BCCRecipients.push_back(std::make_unique<CVrkSMTPAddress>(u"", u"hidden@example.org"));
    message.m_sSubject = u"Hello";
    message.m_Priority = 3;
    message.m_CustomHeaders.push_back(u"X-Extra: 1");
    message.AddTextBody(u"body");
    // Bcc never appears in the header, and To recipients are joined by a bare comma. Content-Type
    // folds onto a tab-indented line, the zone is +0000 from the environment's 0, and m_Priority 3
    // shows up as X-Priority: 1. Custom headers come last.
    EXPECT_EQ(message.GetHeader(), "From: support@example.org\r\n"
                                   "To: a@example.org,Bee <b@example.org>\r\n"
                                   "Cc: c@example.org\r\n"
                                   "Subject: Hello\r\n"
                                   "X-Mailer: Vizirivo Zivav SMTP Client\r\n"
                                   "Content-Type: text/plain;\r\n\tcharset=iso-8859-1\r\n"
                                   "Date: Tue, 02 Jan 2024 03:04:05 +0000\r\n"
                                   "X-Priority: 1\r\n"
                                   "X-Extra: 1\r\n");
}

TEST(SMTPMessageTest, ZonesAndMimeSwitch)
{
    struct Case {
        int minutes;
        const char* zone;
    } cases[] = {{330, "+0530"}, {-210, "-0330"}, {-600, "-1000"}, {0, "+0000"}};
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(FormatZone(c.minutes)), c.zone);

    // The environment's argument becomes the Date zone, so 330 appears as +0530 below.
    FixedMailEnvironment environment(330);
    CVrkSMTPMessage message; // root boundary ...0001
    message.AddTextBody(u"first");
    message.SetMime(true);
    // SetMime moves the existing text body into the first child, and the second call changes
    // nothing.
    message.SetMime(true); // only the first call acts
    ASSERT_EQ(message.m_RootPart.GetNumberOfChildBodyParts(), 1);
    EXPECT_EQ(message.m_RootPart.GetChild(0).m_sText, u"first");
    message.AddTextBody(u"second");
    // Once MIME is on, AddTextBody replaces the text of that first child instead of adding another
    // part.
    ASSERT_EQ(message.m_RootPart.GetNumberOfChildBodyParts(), 1);
    EXPECT_EQ(message.m_RootPart.GetChild(0).m_sText, u"second");
    std::string header = message.GetHeader();
    // With MIME on, the header declares multipart/mixed with the root part's boundary.
    EXPECT_THAT(header, testing::HasSubstr("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
                                           "boundary=\"00000000-0000-4000-8000-000000000001\"\r\n"));
    EXPECT_THAT(header, testing::HasSubstr("Date: Tue, 02 Jan 2024 03:04:05 +0530\r\n"));
}

// The header block is given to Python's reader; it prints the subject as
// the default policy reads it and as decode_header reads it, the display
// name (decode_header over the unfolded text before the address), the
// address as the default policy parses it, the header names, the longest
// line and the longest encoded word.
const char kHeaderOracle[] = R"(
import sys, re, email, email.policy, email.header
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
old = email.message_from_bytes(raw)
decode = lambda text: str(email.header.make_header(email.header.decode_header(text)))
subject = decode(re.sub(r'\r?\n', '', old['Subject']))
name = decode(re.sub(r'\r?\n', '', old['From']).rsplit('<', 1)[0][:-1])
head = raw.split(b'\r\n\r\n')[0]
lines = head.split(b'\r\n')
words = re.findall(rb'=\?[^?]*\?q\?[^?]*\?=', head)
out = [msg['Subject'], subject, name, msg['From'].addresses[0].addr_spec, ','.join(k for k in msg.keys()),
       str(max(len(l) for l in lines)), str(max([len(w) for w in words] or [0]))]
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)";

TEST(SMTPMessageTest, EncodedWordsDecodeExactly)
{
    std::u16string latin = u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e";
    std::u16string cjk = u"\u30b5\u30dd\u30fc\u30c8\u306e\u304a\u9858\u3044 \u6f22\u5b57\u304b\u306a\u4ea4\u3058\u308a";
    std::u16string longText;
    for (int i = 0; i < 34; ++i) // over 300 characters
        longText += u"W\u00f6rd  \u00e6 ";
    struct Case {
        std::u16string text, charset;
    } cases[] = {
        {latin, u"iso-8859-1"},
        {cjk + cjk + cjk, u"UTF-8"},
        {longText, u"UTF-8"},
        {u"Two  blanks ?=_ and \u00e9=?q?x?=", u"UTF-8"},
        {u"Plain seven-bit text that is long enough to need folding at a blank somewhere past here", u"UTF-8"},
        {u"seven-bit  with double  blanks", u"iso-8859-1"},
    };
    // Each case puts the same text into both the From display name and the subject. The Latin-1,
    // repeated CJK and 300-plus-character cases force several encoded words. Other cases check
    // encoded-word look-alikes, folding of long seven-bit text and double blanks.
    for (const Case& c : cases) {
        FixedMailEnvironment environment;
        CVrkSMTPMessage message;
        message.m_RootPart.m_sCharset = c.charset;
        message.m_From = CVrkSMTPAddress(c.text, u"sender@example.org");
        message.AddRecipient(CVrkSMTPAddress(u"", u"to@example.org"));
        message.m_sSubject = c.text;
        tpn_test::TemporaryFolder folder;
        // A blank line and a body follow the header, so Python reads a complete message.
        std::ofstream(folder.File("mail"), std::ios::binary) << message.GetHeader() << "\r\nbody\r\n";
        std::string result = RunPython(kHeaderOracle, folder.File("mail"));
        std::vector<std::string> fields;
        size_t start = 0;
        // The oracle output is split on LF. Its last field has no newline after it, so it is added
        // separately.
        for (size_t end; (end = result.find('\n', start)) != std::string::npos; start = end + 1)
            fields.push_back(result.substr(start, end - start));
        fields.push_back(result.substr(start));
        ASSERT_EQ(fields.size(), 7u) << result;
        std::string expected = ToUtf8(c.text);
        EXPECT_EQ(fields[0], expected);
        EXPECT_EQ(fields[1], expected);
        EXPECT_EQ(fields[2], expected);
        EXPECT_EQ(fields[3], "sender@example.org");
        // No MIME headers appear because SetMime is never called, and the header names must come
        // in this fixed order.
        EXPECT_EQ(fields[4], "From,To,Subject,X-Mailer,Content-Type,Date");
        EXPECT_LE(std::stoi(fields[5]), 78) << result;
        // Header lines must stay within 78 characters and encoded words within 75.
        EXPECT_LE(std::stoi(fields[6]), 75) << result;
    }
}

TEST(SMTPMessageTest, LineBreaksInValuesAddNoHeader)
{
    FixedMailEnvironment environment;
    CVrkSMTPMessage message;
    message.m_From = CVrkSMTPAddress(u"", u"sender@example.org");
    message.AddRecipient(CVrkSMTPAddress(u"", u"to@example.org\r\nBcc: victim@example.org"));
    message.m_sSubject = u"Hi\r\nX-Injected: yes\n\u00e9\rZ";
    // CR and LF inside the address and subject are removed rather than starting new header lines.
    // The injected text therefore stays on the same line, as the To check shows.
    std::string header = message.GetHeader();
    EXPECT_THAT(header, testing::Not(testing::HasSubstr("\nBcc")));
    EXPECT_THAT(header, testing::Not(testing::HasSubstr("\nX-Injected")));
    EXPECT_THAT(header, testing::HasSubstr("To: to@example.orgBcc: victim@example.org\r\n"));
}

} // namespace
