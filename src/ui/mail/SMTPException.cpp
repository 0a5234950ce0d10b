/*
 * Turns the mail's error numbers into user texts and raises the two mail exceptions. Socket
 * failures arrive as errno values, and SocketErrorFromErrno maps them onto the numbering of
 * kSocketTexts. ThrowSMTPException packs a facility and a code into one 32-bit result, and
 * GetErrorMessage unpacks it to choose either kSmtpTexts, with the server's reply put in for "%1",
 * or the socket texts. Lookups are linear searches of small fixed tables, and copy-outs cut the
 * text to the caller's buffer.
 */
#include "ui/mail/SMTPException.h"

#include <algorithm>
#include <cerrno>

#include "ui/mail/MailText.h"

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// The texts of our interface codes; "%1" stands for the server's reply.
constexpr ErrorText kSmtpTexts[] = {
    {512, "The mail server did not accept the connection: %1"},
    {513, "The header of a message part could not be made."},
    {514, "An attachment could not be read or is too large."},
    {515, "The end of a message part could not be made."},
    {516, "The mail server did not accept the greeting: %1"},
    {518, "The mail server did not accept the end of the session: %1"},
    {519, "The mail server did not accept the sender: %1"},
    {520, "The mail server did not accept the message data: %1"},
    {521, "The mail server did not accept the message: %1"},
    {524, "The mail server did not accept the recipient: %1"},
    {525, "The mail server does not offer the login: %1"},
    {526, "The mail server did not ask for the user name: %1"},
    {527, "The mail server did not accept the user name: %1"},
    {528, "The mail server did not ask for the password: %1"},
    {529, "The mail server did not accept the password: %1"},
    {539, "A base64 text could not be decoded."},
    {540, "A base64 text could not be made."},
};

// A number missing from this table has no text, so the socket branches of GetErrorMessage return
// false for it.
constexpr ErrorText kSocketTexts[] = {
    {5, "Access is denied."},
    {58, "The proxy server refused the connection."},
    {87, "The parameter is incorrect."},
    {1225, "The remote computer refused the network connection."},
    {10004, "A blocking operation was interrupted."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10048, "Only one usage of each socket address is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "No buffer space is available."},
    {10057, "The socket is not connected."},
    {10058, "The connection has been shut down."},
    {10060, "The connection attempt timed out: the other side did not answer in time."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {11001, "No such host is known."},
    {11002, "The name could not be resolved at this time."},
};

// Returns the text for code, or nullptr when the table has no entry for it.
template <size_t N>
const char* Find(const ErrorText (&table)[N], int code)
{
    for (const ErrorText& entry : table)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

// Copies at most size - 1 characters and always writes the terminating 0, so "abcdef" with size 4
// leaves "abc". A null buffer or a size of 0 writes nothing and returns false.
bool CopyOut(const std::u16string& text, char16_t* buffer, unsigned size)
{
    if (buffer == nullptr || size == 0)
        return false;
    size_t count = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
    return true;
}

} // namespace

// Any errno not listed becomes 10022, the invalid-argument number, so every result has a text.
// EPIPE and ECONNRESET both give 10054.
int SocketErrorFromErrno(int error)
{
    switch (error) {
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return 10022;
    }
}

std::u16string SocketErrorText(int error)
{
    const char* text = Find(kSocketTexts, error);
    return text ? Latin1ToUtf16(text) : std::u16string();
}

// An error of 0 reads errno at the moment of the call, so it must be raised before any other call
// can change errno.
void ThrowWSocketException(int error)
{
    throw CWSocketException(error != 0 ? error : SocketErrorFromErrno(errno));
}

bool CWSocketException::GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    std::u16string text = SocketErrorText(_error);
    CopyOut(text, buffer, size);
    return !text.empty();
}

// Sets bit 31 as an HRESULT's severity bit, puts the facility masked to 13 bits in bits 16 to 28,
// and the code masked to 16 bits below it. Interface code 512 gives 0x80040200. A code of 0
// replaces both code and facility with the current errno's socket number in the Win32 facility.
void ThrowSMTPException(unsigned code, unsigned facility, const std::u16string& reply)
{
    if (code == 0) {
        code = unsigned(SocketErrorFromErrno(errno));
        facility = kSmtpFacilityWin32;
    }
    uint32_t result = 0x80000000u | ((facility & 0x1FFF) << 16) | (code & 0xFFFF);
    throw CVrkSMTPException(result, reply);
}

// An interface code returns true even when it has no text, leaving an empty buffer; only the
// socket branch reports a missing text as false. Only the first "%1" is replaced.
bool CVrkSMTPException::GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    std::u16string text;
    if (Facility() == kSmtpFacilityInterface) {
        const char* format = Find(kSmtpTexts, int(Code()));
        text = format ? Latin1ToUtf16(format) : std::u16string();
        size_t at = text.find(u"%1");
        if (at != std::u16string::npos)
            text.replace(at, 2, _reply);
        CopyOut(text, buffer, size);
        return true;
    }
    text = SocketErrorText(int(Code()));
    CopyOut(text, buffer, size);
    return !text.empty();
}

// Text beyond 4095 characters is cut. The zeroed buffer gives an empty string when there is no
// text.
std::u16string CVrkSMTPException::GetErrorText() const
{
    char16_t buffer[4096] = {};
    (void)GetErrorMessage(buffer, 4096);
    return std::u16string(buffer);
}
