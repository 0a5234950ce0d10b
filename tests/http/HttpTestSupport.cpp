/*
 * Runs a real HttpCore loop on a thread of its own and drives it over loopback sockets for the
 * server loop tests. RunningServer hands the loop an idle function that runs at most one queued
 * piece of work and then answers whether to go on, so Stop and OnNextIdle reach the loop only
 * through that callback. HttpTestClient keeps received bytes in one buffer that Fill grows one
 * recv at a time; ReadAnswer, WaitForClose and Receives all read through it, so bytes past one
 * answer stay there for the next call. Tricklers has a thread of its own that sends each of its
 * clients one more byte of a head per round and replaces any client whose send fails.
 */
#include "HttpTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace http_test {

bool Eventually(const std::function<bool()>& condition, int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tried before the deadline is checked, so a limit of 0 still gives it one
    // try, and false comes only from a failed try made after the deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

RunningServer::RunningServer(HttpCore::RequestHandler handler, const std::function<void(HttpCore&)>& configure,
                             std::chrono::milliseconds passTimeout)
    : _core(HttpCore::Create(0))
{
    if (_core == nullptr)
        std::abort(); // port 0 on all interfaces: nothing a test can go on without
    _core->SetRequestHandler(std::move(handler));
    // Runs on the loop thread at each idle call. The work is swapped out under the lock and run
    // after the lock is released, so work that calls OnNextIdle cannot deadlock, and each queued
    // piece runs once. Answering false once _stop is set is what makes Run return.
    _core->SetIdleFunction([this] {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(_idleMutex);
            work.swap(_idleWork);
        }
        if (work)
            work();
        return !_stop;
    });
    // Runs before the thread starts, so configure touches the core while no loop is running.
    if (configure)
        configure(*_core);
    _thread = std::thread([this, passTimeout] {
        // The id is stored before Run starts, so ThreadId is valid for the whole run; _running
        // turns false only after Run has returned.
        _threadId = static_cast<pid_t>(syscall(SYS_gettid));
        _exitCode = _core->Run(passTimeout);
        _running = false;
    });
    // Waits up to the default 5 s for the id; the result is ignored, so a thread that starts later
    // leaves ThreadId at 0 until then.
    Eventually([this] { return _threadId != 0; });
}

RunningServer::~RunningServer()
{
    (void)Stop();
}

int RunningServer::Stop()
{
    // The loop sees the flag only at its next idle call. _exitCode is read after the join, so the
    // loop thread has finished writing it; a second call finds the thread no longer joinable and
    // returns the same code.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    return _exitCode;
}

void RunningServer::OnNextIdle(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(_idleMutex);
    // A second call before the next idle call replaces the earlier work, which then never runs.
    _idleWork = std::move(work);
}

std::optional<std::string> HttpAnswer::Header(const std::string& name) const
{
    // The match needs the exact ": " after the name and ignores case only over that prefix:
    // "content-length: 12" asked for as "Content-Length" gives "12", while "Content-Length:12" is
    // not found. The status line is tested too, and a last line without CRLF is never read.
    const std::string prefix = name + ": ";
    size_t at = 0;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            break;
        std::string line = head.substr(at, end - at);
        if (line.size() >= prefix.size() && strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0)
            return line.substr(prefix.size());
        at = end + 2;
    }
    return std::nullopt;
}

HttpTestClient::HttpTestClient(int port, const char* address, int receiveBuffer)
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &server.sin_addr);
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, and only when asked for, so 0 keeps the system's default.
    if (receiveBuffer > 0)
        (void)setsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // A failed connect leaves _socket at -1, so Connected is false and every later Send fails.
    if (connect(_socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0)
        Close();
}

HttpTestClient::~HttpTestClient()
{
    Close();
}

void HttpTestClient::Close()
{
    if (_socket >= 0)
        close(_socket);
    _socket = -1;
}

bool HttpTestClient::Send(const std::string& bytes)
{
    size_t offset = 0;
    // Loops over partial sends; MSG_NOSIGNAL makes a write to a closed peer fail here instead of
    // raising SIGPIPE. With no socket the answer is false even for empty bytes.
    while (_socket >= 0 && offset < bytes.size()) {
        ssize_t sent = send(_socket, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        offset += static_cast<size_t>(sent);
    }
    return _socket >= 0;
}

bool HttpTestClient::Fill(std::chrono::steady_clock::time_point deadline)
{
    // Once recv has given 0 or an error, _closed stays set and every later Fill fails at once.
    if (_socket < 0 || _closed)
        return false;
    // The remaining time is cut to whole milliseconds: with 0.4 ms left the poll timeout is 0, a
    // single check.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{_socket, POLLIN, 0};
    if (left.count() < 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1)
        return false;
    char buffer[65536];
    // A hang-up or error also ends the poll with 1; recv then gives 0 or -1, which marks the
    // connection closed.
    ssize_t count = recv(_socket, buffer, sizeof(buffer), 0);
    if (count <= 0) {
        _closed = true;
        return false;
    }
    _buffer.append(buffer, static_cast<size_t>(count));
    return true;
}

std::optional<HttpAnswer> HttpTestClient::ReadAnswer(int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    size_t headEnd;
    // One deadline covers the head and the body together.
    while ((headEnd = _buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(deadline))
            return std::nullopt;
    }
    HttpAnswer answer;
    answer.head = _buffer.substr(0, headEnd + 4);
    answer.statusLine = answer.head.substr(0, answer.head.find("\r\n"));
    std::optional<std::string> length = answer.Header("Content-Length");
    // With no Content-Length the body is empty. Example: a 38-byte head with "Content-Length: 7"
    // waits until the buffer holds 45 bytes, takes bytes 38 to 44 as the body and erases the first
    // 45, leaving any later bytes for the next answer.
    size_t bodySize = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
    while (_buffer.size() < headEnd + 4 + bodySize) {
        if (!Fill(deadline))
            return std::nullopt;
    }
    answer.body = _buffer.substr(headEnd + 4, bodySize);
    _buffer.erase(0, headEnd + 4 + bodySize);
    return answer;
}

bool HttpTestClient::WaitForClose(int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Reads until Fill fails; the answer is true only when that failure was the close and not the
    // deadline.
    while (Fill(deadline)) {
    }
    return _closed;
}

bool HttpTestClient::Receives(int limitMs)
{
    size_t before = _buffer.size();
    Fill(std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs));
    // True also when the close was already seen by an earlier call.
    return _buffer.size() > before || _closed;
}

void EchoPath(HttpCore& core)
{
    core.contentType = "text/plain";
    core.SendBody(static_cast<int64_t>(core.request.path.size()), core.request.path.data());
}

// _thread is declared after every field Run reads, so it starts only once they are set.
Tricklers::Tricklers(int port, int count) : _port(port), _count(count), _thread([this] { Run(); }) {}

Tricklers::~Tricklers()
{
    // Run checks _done between sends and between its 50 ms sleeps, so the join waits about 50 ms
    // at most plus a send.
    _done = true;
    _thread.join();
}

void Tricklers::Run()
{
    // The head is over 200 bytes long, so at one byte a round it never completes in a test;
    // sent[i] modulo its size starts it over if it ever did.
    const std::string head = "GET /slow HTTP/1.1\r\nUser-Agent: " + std::string(200, 's') + "\r\n\r\n";
    std::vector<std::unique_ptr<HttpTestClient>> clients(static_cast<size_t>(_count));
    std::vector<size_t> sent(clients.size(), 0);
    while (!_done) {
        for (size_t i = 0; i < clients.size() && !_done; ++i) {
            // A missing client or a failed send gets a fresh connection, counted even when its
            // connect failed. When the first byte cannot be sent, sent stays 0 and continue skips
            // the count, so the next round replaces it again.
            if (!clients[i] || !clients[i]->Send(head.substr(sent[i] % head.size(), 1))) {
                clients[i] = std::make_unique<HttpTestClient>(_port);
                sent[i] = 0;
                ++_connections;
                if (!clients[i]->Send(head.substr(0, 1)))
                    continue;
            }
            ++sent[i];
        }
        // About one second per round, slept in 50 ms steps so _done is seen quickly.
        for (int step = 0; step < 20 && !_done; ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool RaiseOpenFileLimit(unsigned long wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    // Only the soft limit moves, and never above a finite hard limit: wanted 4096 with a hard
    // limit of 1024 sets 1024 and answers false.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

} // namespace http_test
