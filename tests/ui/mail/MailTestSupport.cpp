/*
 * Implements the mail tests' helpers. FixedMailEnvironment installs itself as the mail environment
 * for its lifetime, with counted GUIDs and a fixed clock, and RunPython runs a reference script.
 * FreeLoopbackPort picks a port for a server program that BackgroundProcess starts, waits for and
 * ends. ScriptedServer listens on a kernel-chosen port itself and plays a script on one accepted
 * connection in its own thread.
 */
#include "MailTestSupport.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"
#include "ui/mail/MailText.h"

namespace mail_test {

// The global environment points at this object for its whole lifetime and is reset to null
// afterwards; a second instance would replace the first.
FixedMailEnvironment::FixedMailEnvironment(int offsetMinutes) : _offset(offsetMinutes)
{
    SetMailEnvironment(this);
}

FixedMailEnvironment::~FixedMailEnvironment()
{
    SetMailEnvironment(nullptr);
}

std::u16string FixedMailEnvironment::NewGuid()
{
    char buffer[40];
    // %012d pads the counter to 12 digits, so the first call gives ...-8000-000000000001; 24 fixed
    // characters, 12 digits and the terminator fit the 40-byte buffer.
    std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012d", _next++);
    return Latin1ToUtf16(buffer);
}

// The requested time is ignored. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean
// January 2024, and tm_wday 2 is Tuesday.
std::tm FixedMailEnvironment::LocalTime(std::time_t)
{
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_wday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    return local;
}

std::string RunPython(const std::string& program, const std::string& arguments)
{
    tpn_test::TemporaryFolder folder;
    std::string script = folder.File("oracle.py");
    // The program is written to a temporary script, and the arguments are appended to the command
    // text as given.
    std::ofstream(script) << program;
    tpn_test::CommandOutput output;
    EXPECT_TRUE(tpn_test::RunCommand("/usr/bin/python3 " + script + " " + arguments, output));
    // Failures are recorded with EXPECT, not ASSERT, so the output still reaches the caller.
    EXPECT_EQ(output.exitCode, 0) << output.text;
    return output.text;
}

std::string ToUtf8(const std::u16string& text)
{
    return Utf16ToUtf8(text);
}

} // namespace mail_test

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <poll.h>

namespace mail_test {
namespace {

int ListenOnLoopback(int& port)
{
    // Binding port 0 lets the kernel choose, and getsockname reads the choice back. SOCK_CLOEXEC
    // keeps the socket out of programs started by exec. On any failure the test fails, the socket
    // is closed and -1 is returned with port unchanged.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback port";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool Accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A completed connect means something accepts on the port; the connection is closed at once.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The servers the tests start take their port as an argument, so the port
// is chosen here and bound there a moment later. It is drawn below the
// kernel's ephemeral range: no connection or port-0 listener of a test running
// beside this one can take it in between.
int FreeLoopbackPort()
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    // One generator, seeded once, serves every call. kFirst plus the draw modulo kCount gives
    // ports from 20000 to 31999. A port counts as free when a bind to it succeeds.
    static std::mt19937 draw{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        int port = kFirst + int(draw() % kCount);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (free)
            return port;
    }
    ADD_FAILURE() << "no free loopback port";
    return -1;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, int port)
{
    // The child execs argv[0] as a path, with no PATH search; if exec fails, _exit(127) ends it
    // without running the parent's exit handlers.
    _pid = ::fork();
    if (_pid == 0) {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Polls every 50 ms, up to 200 times (10 s). A child that already exited is reaped and _pid
    // cleared, so the destructor sends nothing; a failed fork also leaves _pid at -1 and _ready
    // false.
    for (int attempt = 0; attempt < 200 && _pid > 0; ++attempt) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            break;
        }
        if (Accepts(port)) {
            _ready = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(_ready) << argv[0] << " does not listen on " << port;
}

BackgroundProcess::~BackgroundProcess()
{
    // SIGTERM first, then up to 100 polls of 50 ms (5 s) for the exit, then SIGKILL and a blocking
    // wait so the child is always reaped.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    int status = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::waitpid(_pid, &status, WNOHANG) == _pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, &status, 0);
}

ScriptedServer::ScriptedServer(std::function<void(int)> play)
{
    _listener = ListenOnLoopback(_port);
    // The listener exists before the thread starts, so Port() is valid at once. The thread waits
    // up to 10 s for one client, and the 5 s receive time-out bounds every blocking read in the
    // script.
    _thread = std::thread([this, play = std::move(play)] {
        if (_listener < 0)
            return;
        pollfd entry{_listener, POLLIN, 0};
        if (::poll(&entry, 1, 10000) != 1)
            return;
        int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        play(fd);
        ::close(fd);
    });
}

ScriptedServer::~ScriptedServer()
{
    // Shutting the listener down before join cuts short a poll still waiting for a client; the
    // descriptor is closed only after join, once the thread has ended.
    if (_listener >= 0)
        ::shutdown(_listener, SHUT_RDWR);
    _thread.join();
    if (_listener >= 0)
        ::close(_listener);
}

std::string ScriptedServer::ReadLine(int fd)
{
    std::string line;
    char c;
    // Reading one byte per recv consumes nothing past the line; on close, time-out or error a
    // partial line is discarded.
    while (::recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (line.ends_with("\r\n"))
            return line.substr(0, line.size() - 2);
    }
    return "";
}

void ScriptedServer::Send(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; sending stops
        // silently on the first error.
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

} // namespace mail_test
