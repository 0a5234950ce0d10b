// Shared pieces of the mail tests: a fixed GUID/time environment and
// Python's email package as the reference reader.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/mail/MailEnvironment.h"

namespace mail_test {

// GUIDs "00000000-0000-4000-8000-00000000000N" counting up from 1; the
// time is fixed (Tue, 02 Jan 2024 03:04:05) with a chosen UTC offset.
class FixedMailEnvironment final : public MailEnvironment {
public:
    explicit FixedMailEnvironment(int offsetMinutes = 0);
    ~FixedMailEnvironment() override;
    std::u16string NewGuid() override;
    std::time_t Now() override { return 1704164645; }
    std::tm LocalTime(std::time_t when) override;
    int UtcOffsetMinutes(std::time_t) override { return _offset; }

private:
    int _offset;
    int _next = 1;
};

// Runs a Python program (given as text) with the arguments; returns what it
// printed and fails the test when it does not exit with 0.
std::string RunPython(const std::string& program, const std::string& arguments);

std::string ToUtf8(const std::u16string& text);

} // namespace mail_test

namespace mail_test {

// A free TCP port on 127.0.0.1 (taken from the kernel, then released).
int FreeLoopbackPort();

// A server program run for the length of a test: started with the
// arguments, then awaited until it accepts on the port (at most 10 s);
// terminated and reaped at the end.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, int port);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool Ready() const { return _ready; }

private:
    int _pid = -1;
    bool _ready = false;
};

// A one-connection server on loopback that plays a script against the
// client: `play` gets the accepted socket (with a 5 s receive time-out).
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int)> play);
    ~ScriptedServer();
    int Port() const { return _port; }

    // Helpers for scripts: one line without its CR LF ("" when the client
    // closed or went quiet), and sending all of a text.
    static std::string ReadLine(int fd);
    static void Send(int fd, const std::string& text);

private:
    int _listener = -1;
    int _port = 0;
    std::thread _thread;
};

} // namespace mail_test
