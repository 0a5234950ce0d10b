/*
 * Wraps one IPv4 stream socket descriptor, _fd, which is -1 whenever no socket is open; Create
 * opens it, Bind and Connect use it, and Close and the destructor release it. Each proxy path
 * first connects to the proxy, then runs that proxy's handshake over the same descriptor with Send
 * and ReceiveExactly. If a handshake step fails, the socket is closed before the exception is
 * rethrown. After a handshake succeeds, the caller talks to the target through the proxy as if
 * connected directly. System calls interrupted by a signal are retried, and other failures become
 * CWSocketException.
 */
#include "ui/mail/CWSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/mail/MailText.h"
#include "ui/mail/SMTPException.h"

namespace {

// Proxy heads longer than this are not a proxy talking.
constexpr size_t kMaxProxyHead = 64 * 1024;

// The IPv4 address of a dotted address or a name.
in_addr Resolve(const std::string& host, int failure)
{
    // A dotted address is taken as it is, with no name lookup.
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) {
        // A caller's own code wins; with 0, a temporary lookup failure (EAI_AGAIN) gets 11002 and
        // every other failure gets kSocketHostNotFound.
        if (failure == 0)
            failure = status == EAI_AGAIN ? 11002 : kSocketHostNotFound;
        throw CWSocketException(failure);
    }
    // Only the first result is used; the AF_INET hint makes ai_addr a sockaddr_in.
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

// Lets Socks5Exchange choose between sending four address bytes and leaving the name for the proxy
// to resolve.
bool IsDotted(const std::string& host)
{
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

CWSocket::~CWSocket()
{
    Close();
}

void CWSocket::Create()
{
    // Closing first means a second Create releases the earlier descriptor instead of leaving it
    // open.
    Close();
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0)
        ThrowWSocketException(0);
}

void CWSocket::Bind(const std::string& address)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // A bad local address is reported as kSocketInvalidArgument rather than as a host-not-found
    // code.
    if (!address.empty())
        local.sin_addr = Resolve(address, kSocketInvalidArgument);
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        ThrowWSocketException(0);
}

void CWSocket::Connect(const std::string& host, int port)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    // Ports go to the kernel in network byte order, so port 25 is sent as the bytes 0, 25.
    remote.sin_port = htons(uint16_t(port));
    remote.sin_addr = Resolve(host, 0);
    int status;
    do
        status = ::connect(_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    while (status != 0 && errno == EINTR);
    if (status != 0)
        ThrowWSocketException(0);
}

bool CWSocket::IsReadable(unsigned timeoutMs)
{
    pollfd entry{_fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, int(timeoutMs));
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        ThrowWSocketException(0);
    // False means the wait ran out, which is not an error; only a failing poll throws.
    return ready > 0;
}

void CWSocket::Send(std::string_view data)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t sent = ::send(_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            ThrowWSocketException(0);
        // send may take fewer bytes than offered, so the loop goes on with the rest until every
        // byte is written.
        data.remove_prefix(size_t(sent));
    }
}

size_t CWSocket::Receive(char* buffer, size_t size)
{
    ssize_t got;
    do
        got = ::recv(_fd, buffer, size, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        ThrowWSocketException(0);
    // A result of 0 passes through, so callers can tell a closed connection from data.
    return size_t(got);
}

void CWSocket::ReceiveExactly(char* buffer, size_t size, unsigned timeoutMs)
{
    size_t got = 0;
    while (got < size) {
        // The wait starts again for every piece, so a peer that sends a few bytes at a time can
        // take longer than timeoutMs in total.
        if (!IsReadable(timeoutMs))
            throw CWSocketException(kSocketTimedOut);
        size_t n = Receive(buffer + got, size - got);
        if (n == 0)
            throw CWSocketException(kSocketConnectionReset);
        got += n;
    }
}

void CWSocket::Close()
{
    // Close may be called any number of times; -1 marks the socket closed for IsOpen.
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

void CWSocket::ConnectViaSocks4(const std::string& host, int port, const std::string& proxy, int proxyPort,
                                unsigned timeoutMs)
{
    Connect(proxy, proxyPort);
    // The catch covers only the handshake; closing the socket there means a half-negotiated proxy
    // connection is not left open.
    try {
        in_addr target = Resolve(host, 0);
        // SOCKS4 CONNECT: version 4, command 1, the port with its high byte first, four address
        // bytes copied from target, and a zero byte ending an empty user id; port 587 gives the
        // bytes 2, 75.
        char request[9] = {4, 1, char((port >> 8) & 0xFF), char(port & 0xFF), 0, 0, 0, 0, 0};
        std::memcpy(request + 4, &target, 4);
        Send(std::string_view(request, sizeof request));
        char reply[8];
        ReceiveExactly(reply, sizeof reply, timeoutMs);
        // The reply's first byte must be 0 and its second 90, the SOCKS4 grant; any other reply
        // raises kSocketRequestRefused.
        if (reply[0] != 0 || uint8_t(reply[1]) != 90)
            throw CWSocketException(kSocketRequestRefused);
    } catch (...) {
        Close();
        throw;
    }
}

void CWSocket::ConnectViaSocks5(const std::string& host, int port, const std::string& proxy, int proxyPort,
                                const std::string& user, const std::string& password, unsigned timeoutMs)
{
    Connect(proxy, proxyPort);
    try {
        Socks5Exchange(host, port, user, password, timeoutMs);
    } catch (...) {
        Close();
        throw;
    }
}

void CWSocket::Socks5Exchange(const std::string& host, int port, const std::string& user,
                              const std::string& password, unsigned timeoutMs)
{
    // Without a user, only "no authentication" (method 0) is offered; with a user,
    // username/password (method 2) is offered as well.
    Send(user.empty() ? std::string_view("\x05\x01\x00", 3) : std::string_view("\x05\x02\x00\x02", 4));
    char choice[2];
    ReceiveExactly(choice, 2, timeoutMs);
    uint8_t method = uint8_t(choice[1]);
    // If the proxy picks method 2 when no user was given, the next branch refuses it, as it
    // refuses any method other than 0.
    if (method == 2 && !user.empty()) {
        // Each length is sent as a single byte, so a value longer than 255 cannot be sent.
        if (user.size() > 255 || password.size() > 255)
            throw CWSocketException(kSocketBadParameter);
        std::string login;
        // Username/password subnegotiation: version 1, then the user's length and the user, then
        // the password's length and the password.
        login += char(1);
        login += char(user.size());
        login += user;
        login += char(password.size());
        login += password;
        Send(login);
        char verdict[2];
        ReceiveExactly(verdict, 2, timeoutMs);
        // Only the status byte is checked, and any nonzero status means the proxy rejected the
        // login.
        if (verdict[1] != 0)
            throw CWSocketException(kSocketAccessDenied);
    } else if (method != 0) {
        throw CWSocketException(kSocketConnectionRefused);
    }

    // Version 5, command 1 (CONNECT) and a reserved zero byte, followed by the address type.
    std::string request("\x05\x01\x00", 3);
    // A dotted address goes as type 1 with its four bytes, and Resolve takes it without a lookup.
    if (IsDotted(host)) {
        in_addr target = Resolve(host, 0);
        request += char(1);
        request.append(reinterpret_cast<const char*>(&target), 4);
    } else {
        if (host.size() > 255)
            throw CWSocketException(kSocketBadParameter);
        // A name goes as type 3 with its length byte first, so the proxy resolves it and no local
        // lookup of the target is made.
        request += char(3);
        request += char(host.size());
        request += host;
    }
    request += char((port >> 8) & 0xFF);
    request += char(port & 0xFF);
    Send(request);

    // Read the reply to its end and no further: the mail server's greeting
    // may follow in the same segment.
    char reply[262];
    // These five bytes reach the address type in reply[3] and, for a name, its length in reply[4].
    ReceiveExactly(reply, 5, timeoutMs);
    size_t total;
    // The reply has a 4-byte head and 2 port bytes. Type 1 adds 4 address bytes, 10 in all. Type 3
    // adds the length byte and the name, so a 9-byte name gives 7 + 9 = 16. The 262-byte buffer
    // holds the largest case, 7 + 255.
    switch (reply[3]) {
    case 1: total = 10; break;
    case 3: total = 7 + uint8_t(reply[4]); break;
    default: throw CWSocketException(kSocketBadParameter);
    }
    ReceiveExactly(reply + 5, total - 5, timeoutMs);
    // The status is checked only after the whole reply has been read.
    if (reply[1] != 0)
        throw CWSocketException(kSocketRequestRefused);
}

void CWSocket::ConnectViaHttpProxy(const std::string& host, int port, const std::string& proxy, int proxyPort,
                                   const std::string& user, const std::string& password,
                                   const std::string& userAgent, unsigned timeoutMs)
{
    Connect(proxy, proxyPort);
    try {
        HttpExchange(host, port, user, password, userAgent, timeoutMs);
    } catch (...) {
        Close();
        throw;
    }
}

void CWSocket::HttpExchange(const std::string& host, int port, const std::string& user, const std::string& password,
                            const std::string& userAgent, unsigned timeoutMs)
{
    std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.0\r\n";
    // Basic credentials are the base64 of "user:password" on one line, because a line break would
    // end the header.
    if (!user.empty())
        request += "Proxy-authorization: Basic " + EncodeBase64(user + ":" + password, false) + "\r\n";
    if (!userAgent.empty())
        request += "User-Agent: " + userAgent + "\r\n";
    request += "\r\n";
    Send(request);

    // One byte at a time: what follows the head belongs to the mail server.
    std::string head;
    // The head ends at its first empty line, and the size limit stops a peer that never sends one.
    while (!head.ends_with("\r\n\r\n")) {
        if (head.size() >= kMaxProxyHead)
            throw CWSocketException(kSocketRequestAborted);
        char byte;
        ReceiveExactly(&byte, 1, timeoutMs);
        head += byte;
    }
    // The status code follows the first blank. For "HTTP/1.0 200 Connection established", blank is
    // 8 and "200" starts at 9. The digit test at 12 rejects a longer code such as 2000, and
    // anything but 200 raises kSocketRequestAborted.
    size_t blank = head.find(' ');
    // A head without a status is no answer to CONNECT.
    if (blank == std::string::npos || head.compare(blank + 1, 3, "200") != 0 ||
        (blank + 4 < head.size() && head[blank + 4] >= '0' && head[blank + 4] <= '9'))
        throw CWSocketException(kSocketRequestAborted);
}
