// A real HttpCore on a thread of its own and a plain socket client that
// talks to it over loopback, for the server loop tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "http/HttpCore.h"

namespace http_test {

// Polls `condition` every 10 ms for up to `limitMs`.
bool Eventually(const std::function<bool()>& condition, int limitMs = 5000);

// A clock for a loop that moves only when the test moves it.
class ManualClock {
public:
    // For a RunningServer's configure step.
    void Install(HttpCore& core)
    {
        core.SetClock([this] { return _now.load(); });
    }
    void Advance(int64_t milliseconds) { _now += milliseconds; }

private:
    std::atomic<int64_t> _now{1000};
};

// An HttpCore on port 0 whose loop runs on its own thread until Stop.
class RunningServer {
public:
    // `configure` runs before the loop starts (clock, handler, peer rule).
    explicit RunningServer(HttpCore::RequestHandler handler,
                           const std::function<void(HttpCore&)>& configure = {},
                           std::chrono::milliseconds passTimeout = std::chrono::milliseconds(20));
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    HttpCore& Core() { return *_core; }
    int Port() const { return _core->Port(); }
    // Makes the idle function answer false; the loop drains and returns.
    void RequestStop() { _stop = true; }
    // Requests the stop and waits for the loop; its exit code.
    int Stop();
    bool Running() const { return _running; }
    // Runs `work` once on the loop thread at its next idle call.
    void OnNextIdle(std::function<void()> work);
    // The loop thread's id, for its CPU time in /proc.
    pid_t ThreadId() const { return _threadId; }

private:
    std::unique_ptr<HttpCore> _core;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _running{true};
    std::atomic<pid_t> _threadId{0};
    int _exitCode = 0;
    std::mutex _idleMutex;
    std::function<void()> _idleWork;
    std::thread _thread;
};

struct HttpAnswer {
    std::string statusLine; // without its line end
    std::string head; // the whole head, empty line included
    std::string body;
    // The value of a header line (first match, case as sent), or nullopt.
    std::optional<std::string> Header(const std::string& name) const;
};

// One TCP connection to a test server, read with time limits.
class HttpTestClient {
public:
    // receiveBuffer: a fixed receive buffer size for the socket (0: the
    // system's, which grows as the client reads).
    explicit HttpTestClient(int port, const char* address = "127.0.0.1", int receiveBuffer = 0);
    ~HttpTestClient();
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    bool Connected() const { return _socket >= 0; }
    bool Send(const std::string& bytes);
    // A plain "GET <path> HTTP/1.1" with an empty head.
    bool Get(const std::string& path) { return Send("GET " + path + " HTTP/1.1\r\n\r\n"); }
    // The next answer, its body read by Content-Length; nullopt when none
    // arrives within `limitMs` or the connection ends first.
    std::optional<HttpAnswer> ReadAnswer(int limitMs = 5000);
    // True when the server closes the connection within `limitMs`; bytes
    // that arrive before the close are kept in Unread().
    bool WaitForClose(int limitMs = 5000);
    // Whether anything arrives within `limitMs`.
    bool Receives(int limitMs);
    const std::string& Unread() const { return _buffer; }
    void Close();
    int Socket() const { return _socket; }

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int _socket = -1;
    bool _closed = false;
    std::string _buffer;
};

// A handler that answers every request with the path it read, as text.
void EchoPath(HttpCore& core);

// Keeps `count` connections each sending one more byte of a head every
// second; a connection the server closed is replaced by a new one.
class Tricklers {
public:
    Tricklers(int port, int count);
    ~Tricklers();
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;
    // Connections opened so far.
    int Connections() const { return _connections; }

private:
    void Run();

    int _port;
    int _count;
    std::atomic<bool> _done{false};
    std::atomic<int> _connections{0};
    std::thread _thread;
};

// Raises this process's soft limit of open files to at least `wanted` (as
// far as the hard limit allows); false when it stays below.
bool RaiseOpenFileLimit(unsigned long wanted);

} // namespace http_test
