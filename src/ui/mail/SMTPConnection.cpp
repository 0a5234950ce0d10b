/*
 * Runs one SMTP session for the support mail over a CWSocket. Connect opens the socket, directly
 * or through the proxy chosen by m_ProxyType, then waits for the 220 greeting, sends EHLO and logs
 * in with AUTH LOGIN. SendMessage then sends MAIL FROM, one RCPT TO per recipient, DATA, the
 * content and the closing dot, and Disconnect sends QUIT. Every step sends through SendText and
 * checks the reply with ReadCommandResponse, which fills the last reply and code that Fail passes
 * on. m_bConnected is set once the socket connects and cleared by Disconnect, so the destructor
 * quits only a session that is still open.
 */
#include "ui/mail/SMTPConnection.h"

#include <unistd.h>

#include "ui/mail/MailEnvironment.h"
#include "ui/mail/MailText.h"

namespace {

// A reply longer than this is not a mail server talking.
constexpr size_t kMaxReply = 64 * 1024;

// Turns a socket error into a mail error in the Win32 facility, keeping the socket's number as the
// code and taking the reply the caller gives.
[[noreturn]] void RaiseSocketError(const CWSocketException& error, const std::u16string& reply)
{
    ThrowSMTPException(unsigned(error.Error()), kSmtpFacilityWin32, reply);
}

// Gives the name sent with EHLO, or "localhost" when gethostname fails or gives an empty name.
// Only 260 bytes are offered, so the zeroed last byte of the 261 always ends the string, even when
// the name is cut.
std::string LocalHostName()
{
    char name[261] = {};
    if (::gethostname(name, 260) != 0 || name[0] == 0)
        return "localhost";
    return name;
}

// Reads the challenge of a 334 reply. It drops the first four characters (the code and its
// separator), decodes the rest from base64 and lowers ASCII letters only, widening each byte to
// one char16_t. A challenge that decodes to "Username:" becomes "username:". A reply of four
// characters or fewer gives an empty challenge.
std::u16string Challenge(const std::u16string& reply)
{
    std::string text = Utf16ToUtf8(reply.size() > 4 ? std::u16string_view(reply).substr(4) : std::u16string_view());
    std::string decoded = DecodeBase64Text(text);
    std::u16string lower;
    for (char c : decoded)
        lower += char16_t(c >= 'A' && c <= 'Z' ? c + 32 : uint8_t(c));
    return lower;
}

} // namespace

// The host name is taken once here, so every Connect on this object greets with the same name.
CVrkSMTPConnection::CVrkSMTPConnection(SupportMailSettings settings)
    : m_Settings(std::move(settings)), m_sHeloHostname(LocalHostName())
{
}

// Quits only a session that is still open, and swallows any mail error from the QUIT because a
// destructor must not throw. The socket is closed in every case, also when Connect failed before
// m_bConnected was set.
CVrkSMTPConnection::~CVrkSMTPConnection()
{
    if (m_bConnected) {
        try {
            Disconnect();
        } catch (const CVrkSMTPException&) {
            // Nobody is left to tell.
        }
    }
    m_Socket.Close();
}

// Raises a protocol refusal in the interface facility. The last reply goes with it, so the message
// text can put it in place of "%1".
void CVrkSMTPConnection::Fail(unsigned code)
{
    ThrowSMTPException(code, kSmtpFacilityInterface, m_sLastCommandResponse);
}

// Every line goes out through here, so a socket failure becomes a mail error that carries the last
// reply.
void CVrkSMTPConnection::SendText(std::string_view text)
{
    try {
        m_Socket.Send(text);
    } catch (const CWSocketException& error) {
        RaiseSocketError(error, m_sLastCommandResponse);
    }
}

void CVrkSMTPConnection::Connect()
{
    try {
        m_Socket.Create();
        // Binding before the connect picks the local address the session leaves from; an empty
        // address leaves that choice to the system.
        if (!m_sBindAddress.empty())
            m_Socket.Bind(m_sBindAddress);
        const std::string& server = m_Settings.server;
        int port = m_Settings.port;
        // Proxy types 1 to 3 pass m_dwTimeout to the proxy handshake; any other value, 0 included,
        // connects directly without a time-out argument.
        switch (m_ProxyType) {
        case 1: m_Socket.ConnectViaSocks4(server, port, m_sProxyServer, m_nProxyPort, m_dwTimeout); break;
        case 2:
            m_Socket.ConnectViaSocks5(server, port, m_sProxyServer, m_nProxyPort, m_sProxyUserName,
                                      m_sProxyPassword, m_dwTimeout);
            break;
        case 3:
            m_Socket.ConnectViaHttpProxy(server, port, m_sProxyServer, m_nProxyPort, m_sProxyUserName,
                                         m_sProxyPassword, m_sUserAgent, m_dwTimeout);
            break;
        default: m_Socket.Connect(server, port); break;
        }
    } catch (const CWSocketException& error) {
        // The socket is closed before raising, so a failed connect leaves nothing open. The error
        // carries no reply because the server has not spoken yet.
        m_Socket.Close();
        RaiseSocketError(error, std::u16string());
    }
    // From here on a failure path or the destructor sends QUIT.
    m_bConnected = true;

    try {
        // The greeting must arrive before EHLO. A missing or non-220 greeting raises 512, and a
        // refused EHLO raises 516.
        if (!ReadCommandResponse(220))
            Fail(512);
        SendText("EHLO " + m_sHeloHostname + "\r\n");
        if (!ReadCommandResponse(250))
            Fail(516);
        Authenticate();
    } catch (const CVrkSMTPException&) {
        try {
            Disconnect();
        } catch (const CVrkSMTPException&) {
            // The first error is the one to report.
        }
        throw;
    }
}

// AUTH LOGIN takes four exchanges. The server must answer 334 and ask for the user name, then 334
// and ask for the password, then 235. Each step has its own code from 525 to 529, so the message
// says which step was refused. The sender address doubles as the user name.
void CVrkSMTPConnection::Authenticate()
{
    SendText("AUTH LOGIN\r\n");
    if (!ReadCommandResponse(334))
        Fail(525);
    if (Challenge(m_sLastCommandResponse) != u"username:")
        Fail(526);
    SendText(EncodeBase64(Utf16ToUtf8(m_Settings.senderAddress), false) + "\r\n");
    if (!ReadCommandResponse(334))
        Fail(527);
    if (Challenge(m_sLastCommandResponse) != u"password:")
        Fail(528);
    SendText(EncodeBase64(Utf16ToUtf8(m_Settings.password), false) + "\r\n");
    if (!ReadCommandResponse(235))
        Fail(529);
}

// Sends QUIT and reads the reply even when the send failed; a reply other than 221 counts as 518.
// m_bConnected is cleared and the socket closed before anything is raised. A failed QUIT therefore
// still ends the session, and a second call only closes the socket.
void CVrkSMTPConnection::Disconnect()
{
    bool failed = false;
    unsigned code = 0;
    unsigned facility = 0;
    std::u16string reply;
    if (m_bConnected) {
        // Keeps the latest failure. A later failure overwrites an earlier one, so an error from
        // the read wins over one from the send.
        auto remember = [&](const CVrkSMTPException& error) {
            failed = true;
            code = error.Code();
            facility = error.Facility();
            reply = error.Reply();
        };
        try {
            SendText("QUIT\r\n");
        } catch (const CVrkSMTPException& error) {
            remember(error);
        }
        try {
            if (!ReadCommandResponse(221)) {
                failed = true;
                code = 518;
                facility = kSmtpFacilityInterface;
                reply = m_sLastCommandResponse;
            }
        } catch (const CVrkSMTPException& error) {
            remember(error);
        }
        m_bConnected = false;
    }
    m_Socket.Close();
    if (failed)
        ThrowSMTPException(code, facility, reply);
}

// Sends the envelope, then the content. MAIL FROM must get 250 (519), each To, Cc and Bcc
// recipient gets its own RCPT TO, DATA must get 354 (520), and the final dot must get 250 (521).
// Bcc recipients appear only in the envelope, because GetHeader lists To and Cc only.
void CVrkSMTPConnection::SendMessage(CVrkSMTPMessage& message)
{
    // The envelope id is passed by reference, so an id made by FormMailFromCommand stays in
    // message.m_sENVID.
    SendText(FormMailFromCommand(message.m_From.m_sEmailAddress, message.m_DSNTypes, message.m_bDSNReturnFull,
                                 message.m_sENVID));
    if (!ReadCommandResponse(250))
        Fail(519);
    for (const auto* list : {&message.m_ToRecipients, &message.m_CCRecipients, &message.m_BCCRecipients})
        for (const auto& recipient : *list)
            SendRcptForRecipient(message.m_DSNTypes, *recipient);
    SendText("DATA\r\n");
    if (!ReadCommandResponse(354))
        Fail(520);
    SendText(message.GetHeader());
    SendText("\r\n");
    // A message with parts, or one switched to MIME, is sent as its tree of parts. A plain message
    // sends only its root text, converted to the root charset and passed through DotStuff.
    if (message.m_RootPart.GetNumberOfChildBodyParts() > 0 || message.m_bMime)
        SendBodyPart(message.m_RootPart, true);
    else
        SendText(DotStuff(ToMailBytes(message.m_RootPart.m_sText, message.m_RootPart.m_sCharset)));
    // The CRLF before the dot ends the last body line, so the dot stands alone on its own line.
    SendText("\r\n.\r\n");
    if (!ReadCommandResponse(250))
        Fail(521);
}

// A dsnTypes of -1 means the command carries no RET and no ENVID. Otherwise an empty envelope id
// is made from a new GUID: '-', '{' and '}' are dropped and lower-case letters are raised, so
// "{ab-12}" gives "AB12". The id is written back through envelopeId, so a second call reuses it.
std::string CVrkSMTPConnection::FormMailFromCommand(const std::u16string& from, int dsnTypes, bool returnFull,
                                                    std::u16string& envelopeId)
{
    // Line breaks are taken out so the address stays on the one command line.
    std::string address = Utf16ToUtf8(WithoutLineBreaks(from));
    if (dsnTypes == -1)
        return "MAIL FROM:<" + address + ">\r\n";
    if (envelopeId.empty()) {
        for (char16_t c : CurrentMailEnvironment().NewGuid())
            if (c != u'-' && c != u'{' && c != u'}')
                envelopeId += c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    }
    return "MAIL FROM:<" + address + (returnFull ? "> RET=FULL ENVID=" : "> RET=HDRS ENVID=") +
           Utf16ToUtf8(envelopeId) + "\r\n";
}

// Bits 1, 2 and 4 of dsnTypes map to SUCCESS, FAILURE and DELAY, in that order and joined by
// commas, so 6 gives NOTIFY=FAILURE,DELAY. A value other than -1 with none of these bits set gives
// NOTIFY=NEVER. The server may answer 250 or 251; anything else raises 524.
void CVrkSMTPConnection::SendRcptForRecipient(int dsnTypes, const CVrkSMTPAddress& recipient)
{
    std::string command = "RCPT TO:<" + Utf16ToUtf8(WithoutLineBreaks(recipient.m_sEmailAddress)) + ">";
    if (dsnTypes != -1) {
        std::string notify;
        static const std::pair<int, const char*> kKinds[] = {{1, "SUCCESS"}, {2, "FAILURE"}, {4, "DELAY"}};
        for (const auto& [bit, name] : kKinds) {
            if (!(dsnTypes & bit))
                continue;
            if (!notify.empty())
                notify += ',';
            notify += name;
        }
        command += " NOTIFY=" + (notify.empty() ? std::string("NEVER") : notify);
    }
    SendText(command + "\r\n");
    if (!ReadCommandResponse(250, 251))
        Fail(524);
}

// Writes a part depth-first: its header, its body, each child in order, then its closing boundary
// if it has children. The root's header is skipped because its lines are already in the message
// header. The three steps fail with 513, 514 and 515; 514 comes, for example, when GetBody cannot
// read an attachment.
void CVrkSMTPConnection::SendBodyPart(const CVrkSMTPBodyPart& part, bool root)
{
    std::string text;
    if (!root) {
        if (!part.GetHeader(text))
            Fail(513);
        SendText(text);
    }
    if (!part.GetBody(text))
        Fail(514);
    SendText(text);
    for (int i = 0; i < part.GetNumberOfChildBodyParts(); ++i)
        SendBodyPart(part.GetChild(i), false);
    if (part.GetNumberOfChildBodyParts() > 0) {
        if (!part.GetFooter(text))
            Fail(515);
        SendText(text);
    }
}

// The whole reply is read first, so a reply that never arrives counts as a refusal. Any code other
// than the expected ones, 0 included, returns false.
bool CVrkSMTPConnection::ReadCommandResponse(int expected1, int expected2)
{
    if (!ReadResponse(256, 4096))
        return false;
    return m_nLastCommandResponseCode == expected1 || m_nLastCommandResponseCode == expected2;
}

bool CVrkSMTPConnection::ReadCommandResponse(int expected)
{
    return ReadCommandResponse(expected, expected);
}

// Gathers bytes until the data ends in CRLF and its last line is not a continuation, then takes
// the code from up to three leading digits of that last line. Each Receive asks for at most 4096
// bytes, and a growBy of 0 is raised to 1.
bool CVrkSMTPConnection::ReadResponse(size_t initialSize, size_t growBy)
{
    std::string data;
    data.reserve(initialSize);
    char block[4096];
    size_t blockSize = std::min(sizeof block, std::max<size_t>(growBy, 1));
    auto store = [&] { m_sLastCommandResponse = Utf8ToUtf16(data); };
    for (;;) {
        bool readable;
        size_t got = 0;
        try {
            // Each wait gets the full m_dwTimeout, so a server that sends bytes slowly can hold
            // the read longer than one time-out.
            readable = m_Socket.IsReadable(m_dwTimeout);
            if (readable)
                got = m_Socket.Receive(block, blockSize);
        } catch (const CWSocketException& error) {
            // The partial reply is stored before raising, so the error can quote what did arrive.
            store();
            RaiseSocketError(error, m_sLastCommandResponse);
        }
        // A time-out, a closed connection (Receive returns 0) or growth past kMaxReply ends the
        // read with false, and the partial reply is kept.
        if (!readable || got == 0 || data.size() + got > kMaxReply) {
            store();
            return false;
        }
        data.append(block, got);
        if (!data.ends_with("\r\n"))
            continue;
        // Finds the start of the last line by searching for the CRLF before the final one. The
        // search starts 4 bytes from the end so it cannot find the final CRLF. For "250-a\r\n250
        // b\r\n" (14 bytes) it finds the CRLF at 5, so the last line starts at 7 and is "250 b".
        size_t lastStart = data.size() < 4 ? std::string::npos : data.rfind("\r\n", data.size() - 4);
        lastStart = lastStart == std::string::npos ? 0 : lastStart + 2;
        std::string_view last(data.data() + lastStart, data.size() - 2 - lastStart);
        // "250-" continues the reply; any other last line ends it, also a
        // bare "250".
        if (last.size() >= 4 && last[3] == '-')
            continue;
        // The final CRLF is dropped from the stored reply. The code is 0 when the last line does
        // not start with a digit, and a last line "25" gives 25.
        data.resize(data.size() - 2);
        int code = 0;
        for (size_t i = 0; i < 3 && i < last.size() && last[i] >= '0' && last[i] <= '9'; ++i)
            code = code * 10 + (last[i] - '0');
        m_nLastCommandResponseCode = code;
        store();
        return true;
    }
}
