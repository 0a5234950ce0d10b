/*
 * Builds the support message that CVrkSMTPConnection sends. Addresses are parsed and formatted for
 * headers, and body parts form a tree owned through unique_ptr, each linked back to its parent. A
 * child's header opens with its parent's boundary, so AddChild stores a copy pointed at this part.
 * Each part gets a fresh GUID as its boundary. Switching MIME on makes the root a multipart/mixed
 * holder with a preamble and moves its earlier text into a child. Attachments are read from disk
 * only when GetBody runs, limited by the part's maximum size.
 */
#include "ui/mail/SMTPMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/mail/MailEnvironment.h"
#include "ui/mail/MailText.h"

namespace {

constexpr char16_t kMultipartPreamble[] = u"This is a multi-part message in MIME format";

// Only spaces are trimmed, not tabs or line breaks; an all-space text gives an empty string.
std::u16string Trim(std::u16string_view text)
{
    size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string_view::npos)
        return {};
    size_t end = text.find_last_not_of(u' ');
    return std::u16string(text.substr(start, end - start + 1));
}

// A value inside a quoted header parameter: no line breaks, '"' and '\'
// escaped.
std::u16string QuotedValue(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : WithoutLineBreaks(text)) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

// Only "%s" is a placeholder, filled from values in order. Once values run out, further "%s" stay
// as written, and any other '%' is copied: Printf1(u"a%sb%s", {u"1"}) gives "a1b%s".
std::u16string Printf1(std::u16string_view format, std::initializer_list<std::u16string_view> values)
{
    std::u16string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Refuses a file larger than maximum and sets errno to EINVAL. The size is taken once from fstat,
// and the read must fill exactly that many bytes. errno is saved around close so the caller sees
// the error from the read.
bool ReadWholeFile(const std::string& path, unsigned maximum, std::string& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && uint64_t(info.st_size) > maximum) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    out.clear();
    if (ok)
        out.resize(size_t(info.st_size));
    size_t got = 0;
    while (ok && got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        // An interrupted read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A short file (truncated while read) or a read error: the body
        // would go out incomplete.
        ok = n > 0;
        if (ok)
            got += size_t(n);
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

void AppendLine(std::string& out, const std::string& line)
{
    out += line;
    out += "\r\n";
}

// Addresses are joined with a bare comma, with no space and no fold.
std::string JoinAddresses(const std::vector<std::unique_ptr<CVrkSMTPAddress>>& list, std::u16string_view charset)
{
    std::string out;
    for (const auto& address : list) {
        if (!out.empty())
            out += ",";
        out += address->Format(charset);
    }
    return out;
}

} // namespace

// Accepts three forms: "Name <addr>", "addr (Name)", or bare text taken as the address. Only the
// first '<' and first '>' count, and the angle form needs at least one character between them, so
// "<>" falls through to the other forms. "Ann <a@b>" gives address "a@b" and name "Ann".
CVrkSMTPAddress CVrkSMTPAddress::Parse(std::u16string_view input)
{
    std::u16string text = Trim(input);
    CVrkSMTPAddress result;
    size_t open = text.find(u'<');
    size_t close = text.find(u'>');
    if (open != std::u16string::npos && close != std::u16string::npos && close > open + 1) {
        result.m_sEmailAddress = text.substr(open + 1, close - open - 1);
        result.m_sFriendlyName = Trim(std::u16string_view(text).substr(0, open));
        return result;
    }
    open = text.find(u'(');
    close = text.find(u')');
    if (open != std::u16string::npos && close != std::u16string::npos && close > open + 1) {
        std::u16string address = text.substr(0, open);
        // Cuts spaces before '('. When the prefix is all spaces or empty, find_last_not_of gives
        // npos, npos + 1 wraps to 0, and the address becomes empty.
        address.erase(address.find_last_not_of(u' ') + 1);
        result.m_sEmailAddress = address;
        result.m_sFriendlyName = Trim(std::u16string_view(text).substr(open + 1, close - open - 1));
        return result;
    }
    result.m_sEmailAddress = text;
    return result;
}

// A name from EncodeHeaderWords may span folded lines, and only its last line counts here. The 3
// covers " <" and ">". With a last line of 40 characters and a 30-character address, 40 + 30 + 3 =
// 73 is over 70, so the address moves to a new folded line.
std::string CVrkSMTPAddress::Format(std::u16string_view charset) const
{
    std::string address = ToMailBytes(WithoutLineBreaks(m_sEmailAddress), charset);
    if (m_sFriendlyName.empty())
        return address;
    std::string name = EncodeHeaderWords(m_sFriendlyName, charset, true);
    // Keep the line of the last word within 78 characters: fold before the
    // address when it would not fit.
    size_t lastLine = name.rfind("\r\n");
    size_t lastLength = lastLine == std::string::npos ? name.size() : name.size() - lastLine - 2;
    const char* separator = lastLength + address.size() + 3 > 70 ? "\r\n <" : " <";
    return name + separator + address + ">";
}

CVrkSMTPBodyPart::CVrkSMTPBodyPart() : m_sBoundary(CurrentMailEnvironment().NewGuid()) {}

// Builds a fresh part, then assignment overwrites every listed field, the boundary included, and
// copies the children. The parent link is not among the copied fields; AddChild sets it.
CVrkSMTPBodyPart::CVrkSMTPBodyPart(const CVrkSMTPBodyPart& other) : CVrkSMTPBodyPart()
{
    *this = other;
}

CVrkSMTPBodyPart& CVrkSMTPBodyPart::operator=(const CVrkSMTPBodyPart& other)
{
    if (this == &other)
        return *this;
    m_sFilename = other.m_sFilename;
    m_sTitle = other.m_sTitle;
    m_sContentType = other.m_sContentType;
    m_sCharset = other.m_sCharset;
    m_sContentBase = other.m_sContentBase;
    m_sContentID = other.m_sContentID;
    m_sContentLocation = other.m_sContentLocation;
    m_sText = other.m_sText;
    m_sBoundary = other.m_sBoundary;
    m_bQuotedPrintable = other.m_bQuotedPrintable;
    m_bBase64 = other.m_bBase64;
    m_dwMaxAttachmentSize = other.m_dwMaxAttachmentSize;
    // Children are deep copies made through AddChild, so each copy points back to this part, not
    // to other.
    m_ChildBodyParts.clear();
    for (const auto& child : other.m_ChildBodyParts)
        AddChild(*child);
    return *this;
}

CVrkSMTPBodyPart::~CVrkSMTPBodyPart() = default;

// Turns every line end (CR, LF or CRLF) into CRLF, so "a\rb\nc" becomes "a\r\nb\r\nc". It also
// sets the type to text/plain, overwriting any earlier type.
void CVrkSMTPBodyPart::SetText(std::u16string_view text)
{
    std::u16string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines += u"\r\n";
        } else if (text[i] == u'\n') {
            lines += u"\r\n";
        } else {
            lines += text[i];
        }
    }
    m_sText = std::move(lines);
    m_sContentType = u"text/plain";
}

// Only the name after the last '/' becomes the title shown to the recipient. The file is not
// checked here and is read later by GetBody, so this always returns true.
bool CVrkSMTPBodyPart::SetFilename(std::u16string_view path)
{
    m_sFilename = path;
    size_t slash = path.find_last_of(u'/');
    m_sTitle = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    m_sContentType = u"application/octet-stream";
    return true;
}

// Builds the lines that open a child part: the parent's boundary line, Content-Type with its name
// or charset, and the transfer encoding. A boundary parameter is added only when the part has
// children. Attachments get an extra leading blank line and are always declared base64, as GetBody
// encodes them. Field values pass through WithoutLineBreaks or QuotedValue. The result is
// converted with the part's charset and ends with the blank line before the body.
bool CVrkSMTPBodyPart::GetHeader(std::string& out) const
{
    std::u16string parent = m_pParentBodyPart ? m_pParentBodyPart->m_sBoundary : std::u16string();
    std::u16string type = WithoutLineBreaks(m_sContentType);
    std::u16string charset = WithoutLineBreaks(m_sCharset);
    bool children = !m_ChildBodyParts.empty();
    std::u16string header;
    if (!m_sFilename.empty()) {
        std::u16string title = QuotedValue(m_sTitle);
        header = children ? Printf1(u"\r\n\r\n--%s\r\nContent-Type: %s; name=\"%s\"; Boundary=\"%s\"\r\n"
                                    u"Content-Transfer-Encoding: base64\r\n"
                                    u"Content-Disposition: attachment; filename=\"%s\"\r\n",
                                    {parent, type, title, m_sBoundary, title})
                          : Printf1(u"\r\n\r\n--%s\r\nContent-Type: %s; name=\"%s\"\r\n"
                                    u"Content-Transfer-Encoding: base64\r\n"
                                    u"Content-Disposition: attachment; filename=\"%s\"\r\n",
                                    {parent, type, title, title});
    } else {
        // Base64 wins when both flags are set; with neither flag, no encoding line is written.
        const char16_t* encoding = m_bBase64 ? u"Content-Transfer-Encoding: base64\r\n"
                                   : m_bQuotedPrintable ? u"Content-Transfer-Encoding: quoted-printable\r\n"
                                                        : u"";
        header = children ? Printf1(u"\r\n--%s\r\nContent-Type: %s; charset=%s; Boundary=\"%s\"\r\n",
                                    {parent, type, charset, m_sBoundary})
                          : Printf1(u"\r\n--%s\r\nContent-Type: %s; charset=%s\r\n", {parent, type, charset});
        header += encoding;
    }
    if (!m_sContentBase.empty())
        header += u"Content-Base: " + WithoutLineBreaks(m_sContentBase) + u"\r\n";
    if (!m_sContentID.empty())
        header += u"Content-ID: " + WithoutLineBreaks(m_sContentID) + u"\r\n";
    if (!m_sContentLocation.empty())
        header += u"Content-Location: " + WithoutLineBreaks(m_sContentLocation) + u"\r\n";
    header += u"\r\n";
    out = ToMailBytes(header, m_sCharset);
    return true;
}

// Attachments are read whole and base64-encoded. This returns false when the file cannot be opened
// or read, or is larger than m_dwMaxAttachmentSize. Text is converted to the part's charset, then
// encoded as the flags say, base64 first.
bool CVrkSMTPBodyPart::GetBody(std::string& out) const
{
    if (!m_sFilename.empty()) {
        std::string content;
        if (!ReadWholeFile(Utf16ToUtf8(m_sFilename), m_dwMaxAttachmentSize, content))
            return false;
        out = EncodeBase64(content, true);
        return true;
    }
    std::string bytes = ToMailBytes(m_sText, m_sCharset);
    if (m_bBase64)
        out = EncodeBase64(bytes, true);
    else if (m_bQuotedPrintable)
        out = DotStuff(EncodeQuotedPrintable(bytes));
    else
        out = DotStuff(bytes);
    return true;
}

// Writes the closing delimiter of this part's own boundary, ending in "--"; no line break follows
// it.
bool CVrkSMTPBodyPart::GetFooter(std::string& out) const
{
    out = "\r\n--" + Utf16ToUtf8(m_sBoundary) + "--";
    return true;
}

// Stores a copy and returns its index, so later changes to the argument do not reach the tree.
int CVrkSMTPBodyPart::AddChild(const CVrkSMTPBodyPart& child)
{
    auto copy = std::make_unique<CVrkSMTPBodyPart>(child);
    copy->m_pParentBodyPart = this;
    m_ChildBodyParts.push_back(std::move(copy));
    return int(m_ChildBodyParts.size()) - 1;
}

// An index out of range is ignored.
void CVrkSMTPBodyPart::RemoveChild(int index)
{
    if (index >= 0 && size_t(index) < m_ChildBodyParts.size())
        m_ChildBodyParts.erase(m_ChildBodyParts.begin() + index);
}

// Returns the first child whose type matches exactly, or nullptr if none does.
CVrkSMTPBodyPart* CVrkSMTPBodyPart::FindChild(std::u16string_view contentType)
{
    for (auto& child : m_ChildBodyParts)
        if (child->m_sContentType == contentType)
            return child.get();
    return nullptr;
}

// Adds to To only, and the index returned is a position in m_ToRecipients.
int CVrkSMTPMessage::AddRecipient(const CVrkSMTPAddress& address)
{
    m_ToRecipients.push_back(std::make_unique<CVrkSMTPAddress>(address));
    return int(m_ToRecipients.size()) - 1;
}

// Kinds 0, 1 and 2 count To, Cc and Bcc; any other kind counts 0.
int CVrkSMTPMessage::GetRecipientCount(int kind) const
{
    switch (kind) {
    case 0: return int(m_ToRecipients.size());
    case 1: return int(m_CCRecipients.size());
    case 2: return int(m_BCCRecipients.size());
    default: return 0;
    }
}

// Without MIME the text replaces the root text. With MIME, an existing text/plain child gets the
// new text. Otherwise the root is reset as the multipart holder, and a new text child with the
// root's charset is added. With MIME on, a second call replaces the first text instead of adding a
// part.
void CVrkSMTPMessage::AddTextBody(std::u16string_view text)
{
    if (!m_bMime) {
        m_RootPart.SetText(text);
        return;
    }
    if (CVrkSMTPBodyPart* part = m_RootPart.FindChild(u"text/plain")) {
        part->SetText(text);
        return;
    }
    m_RootPart.SetText(kMultipartPreamble);
    m_RootPart.m_sContentType = u"multipart/mixed";
    CVrkSMTPBodyPart child;
    child.m_sCharset = m_RootPart.m_sCharset;
    child.SetText(text);
    m_RootPart.AddChild(child);
}

// Only the switch from off to on does anything; turning MIME off is ignored. Earlier children are
// dropped, and the root's plain text, if there is any, becomes the first text/plain child through
// AddTextBody.
void CVrkSMTPMessage::SetMime(bool mime)
{
    if (m_bMime || !mime)
        return;
    m_bMime = true;
    m_RootPart.m_ChildBodyParts.clear();
    std::u16string remembered = m_RootPart.m_sText;
    m_RootPart.SetText(kMultipartPreamble);
    m_RootPart.m_sContentType = u"multipart/mixed";
    if (!remembered.empty())
        AddTextBody(remembered);
}

int CVrkSMTPMessage::AddBodyPart(const CVrkSMTPBodyPart& part)
{
    return m_RootPart.AddChild(part);
}

// Takes the time, local time and zone offset from the current mail environment. Values pass
// through WithoutLineBreaks or the address and word encoders before they are written. With MIME,
// the root's type carries its boundary only when it has children. Without MIME, the charset goes
// on a folded continuation line.
std::string CVrkSMTPMessage::GetHeader()
{
    MailEnvironment& environment = CurrentMailEnvironment();
    std::time_t now = environment.Now();
    std::u16string date = FormatMailDate(environment.LocalTime(now)) + FormatZone(environment.UtcOffsetMinutes(now));
    const std::u16string& charset = m_RootPart.m_sCharset;
    auto bytes = [&](std::u16string_view text) { return ToMailBytes(WithoutLineBreaks(text), charset); };

    std::string out;
    AppendLine(out, "From: " + m_From.Format(charset));
    AppendLine(out, "To: " + JoinAddresses(m_ToRecipients, charset));
    if (!m_CCRecipients.empty())
        AppendLine(out, "Cc: " + JoinAddresses(m_CCRecipients, charset));
    AppendLine(out, "Subject: " + EncodeHeaderWords(m_sSubject, charset, false));
    if (!m_sXMailer.empty())
        AppendLine(out, "X-Mailer: " + bytes(m_sXMailer));
    if (m_bMime) {
        out += "MIME-Version: 1.0\r\n";
        if (!m_RootPart.m_ChildBodyParts.empty())
            AppendLine(out, "Content-Type: " + bytes(m_RootPart.m_sContentType) + "; boundary=\"" +
                                bytes(m_RootPart.m_sBoundary) + "\"");
        else
            AppendLine(out, "Content-Type: " + bytes(m_RootPart.m_sContentType));
    } else {
        AppendLine(out, "Content-Type: " + bytes(m_RootPart.m_sContentType) + ";\r\n\tcharset=" + bytes(charset));
    }
    if (!m_ReplyTo.m_sEmailAddress.empty())
        AppendLine(out, "Reply-To: " + m_ReplyTo.Format(charset));
    AppendLine(out, "Date: " + bytes(date));
    // m_Priority values 1, 2 and 3 write X-Priority 5, 3 and 1; any other value writes no priority
    // line.
    static const char* const kPriority[] = {"", "X-Priority: 5\r\n", "X-Priority: 3\r\n", "X-Priority: 1\r\n"};
    if (m_Priority >= 1 && m_Priority <= 3)
        out += kPriority[m_Priority];
    // Custom headers are written last, each as its own line.
    for (const std::u16string& line : m_CustomHeaders)
        AppendLine(out, bytes(line));
    return out;
}

// An out-of-range weekday or month gives an empty text instead of indexing past the tables. The
// text ends with a space, so FormatZone's result can follow it directly.
std::u16string FormatMailDate(const std::tm& local)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11)
        return {};
    char buffer[128];
    int length = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d ", kDays[local.tm_wday],
                               local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                               local.tm_min, local.tm_sec);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return {};
    return Latin1ToUtf16(std::string_view(buffer, size_t(length)));
}

// Writes the sign, the hours and the minutes: -330 gives "-0530", 60 gives "+0100" and 0 gives
// "+0000". Hours are taken modulo 100 so they fit in two digits.
std::u16string FormatZone(int offsetMinutes)
{
    char buffer[16];
    int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(buffer, sizeof buffer, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60 % 100,
                  magnitude % 60);
    return Latin1ToUtf16(buffer);
}
