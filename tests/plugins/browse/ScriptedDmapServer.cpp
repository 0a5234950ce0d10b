#include "ScriptedDmapServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

ScriptedDmapServer::ScriptedDmapServer(Script script, bool listening) : _script(std::move(script))
{
    // The zeroed address has port 0, so bind picks a free port and getsockname reads it back.
    // Port() is therefore known before listening starts.
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    _port = ntohs(address.sin_port);
    if (listening)
        StartListening();
}

void ScriptedDmapServer::StartListening()
{
    // Connections wait in a queue of 16 until Run, which serves them one at a time, accepts them.
    if (::listen(_listener, 16) != 0)
        throw std::runtime_error("cannot listen on loopback");
    _thread = std::thread([this] { Run(); });
}

ScriptedDmapServer::~ScriptedDmapServer()
{
    // Run checks the flag between connections, at least every 20 ms while idle. The join waits for
    // any connection in progress, and the listener is closed only after the thread is done with
    // it.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    ::close(_listener);
}

std::vector<std::string> ScriptedDmapServer::Targets() const
{
    std::lock_guard guard(_lock);
    return _targets;
}

std::vector<std::string> ScriptedDmapServer::Heads() const
{
    std::lock_guard guard(_lock);
    return _heads;
}

void ScriptedDmapServer::Run()
{
    while (!_stop) {
        pollfd entry{_listener, POLLIN, 0};
        // With nothing to accept within 20 ms, the loop goes back to check _stop.
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            Serve(fd);
    }
}

void ScriptedDmapServer::Serve(int fd)
{
    std::string head;
    char byte;
    // Bounded: a client that never finishes its head is let go after 2 s.
    for (int waited = 0; head.find("\r\n\r\n") == std::string::npos && waited < 100;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) {
            ++waited;
            continue;
        }
        // Reading one byte at a time stops right after the blank line and leaves any body unread.
        // A closed or failed connection ends the head early.
        if (::recv(fd, &byte, 1, 0) != 1)
            break;
        head += byte;
    }
    // The target is the text between the first two spaces of the request line. For example, "GET
    // /login?x HTTP/1.1" gives "/login?x".
    size_t start = head.find(' ') + 1;
    std::string target = head.substr(start, head.find(' ', start) - start);
    {
        std::lock_guard guard(_lock);
        _targets.push_back(target);
        _heads.push_back(head);
    }
    // Every piece after the first waits 30 ms, so the client sees the answer arrive in parts.
    // MSG_NOSIGNAL turns a send to a vanished peer into an error, and that error drops the
    // remaining pieces.
    bool first = true;
    for (const std::string& piece : _script(target, head)) {
        if (!first)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        first = false;
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
            break;
    }
    ::close(fd);
}

DmapWriter& DmapWriter::Open(const char (&code)[5])
{
    _buffer.BeginTag(DmapCode(code));
    return *this;
}

DmapWriter& DmapWriter::Close()
{
    _buffer.EndTag();
    return *this;
}

DmapWriter& DmapWriter::Byte(const char (&code)[5], uint8_t value)
{
    _buffer.BeginTag(DmapCode(code));
    _buffer.AppendByte(value);
    _buffer.EndTag();
    return *this;
}

DmapWriter& DmapWriter::Short(const char (&code)[5], uint16_t value)
{
    _buffer.BeginTag(DmapCode(code));
    _buffer.AppendUInt16(value);
    _buffer.EndTag();
    return *this;
}

DmapWriter& DmapWriter::Long(const char (&code)[5], uint32_t value)
{
    _buffer.BeginTag(DmapCode(code));
    _buffer.AppendUInt32(value);
    _buffer.EndTag();
    return *this;
}

DmapWriter& DmapWriter::Long64(const char (&code)[5], uint32_t high, uint32_t low)
{
    _buffer.BeginTag(DmapCode(code));
    _buffer.AppendUInt32(high);
    _buffer.AppendUInt32(low);
    _buffer.EndTag();
    return *this;
}

DmapWriter& DmapWriter::Text(const char (&code)[5], std::string_view value)
{
    _buffer.BeginTag(DmapCode(code));
    _buffer.AppendString(value);
    _buffer.EndTag();
    return *this;
}

DmapWriter& DmapWriter::Raw(uint32_t code, std::string_view bytes)
{
    _buffer.BeginTag(code);
    _buffer.AppendBytes(bytes.data(), bytes.size());
    _buffer.EndTag();
    return *this;
}

std::string DmapWriter::Bytes() const
{
    auto data = _buffer.GetData();
    // A buffer that gives a null data pointer becomes an empty string.
    return data.data ? std::string(reinterpret_cast<const char*>(data.data), data.size) : std::string();
}

std::string dmapAnswer(const std::string& body)
{
    // The head is only status, type and length. As HTTP/1.0 it needs no other framing, and the
    // connection is closed after sending.
    return "HTTP/1.0 200 OK\r\nContent-Type: application/x-dmap-tagged\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}
