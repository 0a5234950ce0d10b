// The embedded HTTP server of one port: the listening socket, the
// connections accepted on it, one request at a time, GET only.
//
// Thread rule: Run, the request handler and the idle function all run on the
// one thread that calls Run; the per-request and answer fields below belong
// to that thread. The client-list operations (QueueToClient and the ones
// after it) may be called from any thread: they take the list mutex.
//
// Reading never waits for a client: every connection held is watched, and a
// readable one gives what it has, which is kept in that connection's input
// until a whole head is there, so a slow or stalled client holds only its own
// connection. Heads are served in arrival order, the next one once the answer
// to the previous one has been written. A connection with no request and no
// output for kIdleCloseMs (the "Keep-Alive: timeout=5" every answer
// advertises) is closed, except the subscribers of the event stream, which
// wait for broadcasts.
//
// What clients can make the server hold is bounded (Limits): the number of
// connections (at the bound a newcomer takes the place of the connection that
// has waited longest without a whole head, so connections that never finish
// a head cannot keep out one whose head comes at once), the time a
// connection's output may stand still, and the output waiting across all
// connections, past which large answers are refused.
//
// Connections from other machines are refused at accept, before anything is
// read: only a 127.0.0.0/8 peer, or one whose address is the connection's
// own local address (a connection to this machine's own address), counts as
// local. SetRemotePeersAllowed lifts the rule while its test answers true,
// unless the server was made local-only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpAnswerHead.h"
#include "http/HttpRequest.h"

struct HttpCoreClient;

class HttpCore {
public:
    using RequestHandler = std::function<void(HttpCore&)>;
    // Called once per loop pass; false stops the loop once every queued
    // answer has been written.
    using IdleFunction = std::function<bool()>;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    // Keep-alive connections without a request are closed after this long.
    static constexpr int64_t kIdleCloseMs = 5000;
    // What each connection's send buffer is raised to; output is written in
    // pieces of at most this size.
    static constexpr int kSendBufferSize = 131072;

    struct Limits {
        // Connections held at once. At the bound a new connection is still
        // accepted and the one that has waited longest without a whole
        // request head is closed; subscribers and connections with output
        // waiting are kept, and when only such are held the newcomer is
        // closed instead.
        size_t maxClients = 256;
        // A connection whose queued output has not moved for this long is
        // dropped: a client that reads nothing holds its answers otherwise.
        int64_t stalledOutputMs = 30000;
        // Output queued across all connections at which RefuseWhileOutputFull
        // refuses (connections handed over with DetachClient are not counted).
        size_t maxPendingOutput = size_t{64} * 1024 * 1024;
    };

    // Listens on all interfaces at `port` (0: a port the system picks).
    // Null when the socket cannot be made, switched to non-blocking, bound
    // or put to listening.
    static std::unique_ptr<HttpCore> Create(int port);
    // Closes every connection still in the list and the listening socket.
    ~HttpCore();
    HttpCore(const HttpCore&) = delete;
    HttpCore& operator=(const HttpCore&) = delete;

    // The port actually bound.
    int Port() const { return _port; }
    // Hands the listening socket to the caller (-1 when taken already); the
    // core no longer closes it. Only once the loop has stopped for good.
    int TakeListenSocket();
    void SetRequestHandler(RequestHandler handler) { _requestHandler = std::move(handler); }
    void SetIdleFunction(IdleFunction idle) { _idleFunction = std::move(idle); }
    void SetClock(Clock clock) { _clock = std::move(clock); }
    // Before Run; the defaults otherwise.
    void SetLimits(const Limits& limits) { _limits = limits; }
    // Peers of other machines are refused for good.
    void SetLocalOnly() { _localOnly = true; }
    // Asked at each accept from another machine: true lets the peer in
    // (unless the server is local-only).
    void SetRemotePeersAllowed(std::function<bool()> allowed) { _remotePeersAllowed = std::move(allowed); }

    // Runs loop passes, each waiting up to `timeout` for the sockets, until
    // the idle function stops the loop and the queued answers are written.
    // 0, or -1 after a failure of the wait.
    [[nodiscard]] int Run(std::chrono::milliseconds timeout);

    // --- The client list (any thread). A client is named by its socket.
    // Appends to the client's output; nothing while the loop is stopping.
    void QueueToClient(int socket, const void* bytes, size_t length);
    // Appends to the output of every subscriber; nothing while stopping.
    void QueueToSubscribers(const void* bytes, size_t length);
    void SetSubscriber(int socket);
    bool IsSubscriber(int socket);
    void ClearSubscriber(int socket);
    // A whole 200 answer (head and body) to one subscriber, which stops being
    // one: its head carries that connection's own request version and
    // keep-alive choice, whatever request the loop served last. False when
    // the socket is no subscriber (any more).
    bool AnswerSubscriber(int socket, double protocolVersion, bool closeConnection, std::string_view contentType,
                          const void* body, size_t length);
    // Takes the connection out of the list without closing it: the caller
    // owns the socket from then on.
    void DetachClient(int socket);
    // Moves the client's unsent output to the end of `buffer`.
    bool TakeClientOutput(int socket, std::string& buffer);
    // Takes the connection out of the list and closes it.
    void RemoveClient(int socket);
    // The connection is closed once its output is written.
    void SetClosing(int socket);

    // --- Answers to the current request (loop thread).
    const std::string* FindVariable(std::string_view name) const { return request.FindVariable(name); }
    // Adds a header line to the answer; "\r\n" is added when `text` has no
    // line end.
    void AppendHeader(std::string_view text);
    // Queues the head of an answer whose `length` body bytes follow. A
    // sender that left out the first `skip` bytes of the entity because the
    // request's Range asked it to gives them here: the answer is then
    // 206 with the Content-Range of what it sends (416 when nothing is left).
    // Nothing happens when the head was queued already.
    void SendHead(time_t modTime, int64_t length, int64_t skip);
    // For senders that can start an entity of `entitySize` bytes anywhere
    // (file answers): queues the head and returns the offset of the first
    // byte to send, after which `count` bytes follow (-1: to the end); with
    // a Range the answer is 206 from the Range's start. -1, after queuing a
    // 416 answer, when the Range starts at or past the end; -1 as well when
    // the head was queued already.
    [[nodiscard]] int64_t SendEntityHead(time_t modTime, int64_t entitySize, int64_t count = -1);
    // A whole answer: head and `length` bytes.
    void SendBody(int64_t length, const void* data);
    // Queues a head to every subscriber instead of the current client.
    void BroadcastHead(int64_t length);
    // The length of the request's Basic credentials; when there are none,
    // answers 401 with the challenge first.
    int httpdAuthenticate();
    void SendNoContent();
    void SendBadRequest();
    void SendForbidden();
    void SendNotFound();
    // 400, and the connection closes after it.
    void RefuseRequest();
    // For requests whose answers can be large (listings), before building
    // one: while the output queued across all connections is at
    // Limits::maxPendingOutput, answers 503, the connection closes after it,
    // and true is returned.
    bool RefuseWhileOutputFull();

    // --- The current request and its answer state (loop thread).
    HttpRequest request;
    bool headSent = false;
    int64_t bytesSent = 0;
    std::string extraHeaders;
    std::string status;
    std::string contentType;
    int clientSocket = -1;
    std::string clientAddress;

private:
    HttpCore(int listenSocket, int port);

    int64_t Now() const;
    HttpCoreClient* FindLocked(int socket);
    void RemoveLocked(size_t index);
    void CloseInactiveLocked(int64_t now);
    // Makes room for one more connection at the bound; false when every
    // connection held is a subscriber or has output waiting.
    bool MakeRoomLocked();
    void LogClosedAtBound(const char* what, int socket);
    size_t PendingOutputLocked() const;
    void BuildPollSet(std::vector<struct pollfd>& entries);
    void Accept();
    bool IsPeerAllowed(int socket, uint32_t peerAddress);
    void handleExisting(int socket);
    void WriteClient(int socket);
    void ServeInput(int socket);
    void HandleHead(int socket, const std::string& address, std::string_view head);
    void BeginRequest(int socket, const std::string& address);
    void EndRequest(int socket, bool failed);
    void ProcessRequest();
    void HttpdError(const std::string& message);
    HttpAnswerHead AnswerHead(time_t modTime, int64_t length) const;
    void QueueHead(const HttpAnswerHead& head);
    void SendCanned(const char* statusText, std::string_view body);
    void SendRangeNotSatisfiable(int64_t entitySize);

    int _listenSocket;
    int _port;
    RequestHandler _requestHandler;
    IdleFunction _idleFunction;
    Clock _clock;
    bool _localOnly = false;
    std::function<bool()> _remotePeersAllowed;
    std::atomic<bool> _stopping{false};
    Limits _limits;
    // Closures at the bound are logged once a second at most (loop thread).
    int64_t _boundLoggedMs = -1;
    size_t _closedAtBoundUnlogged = 0;

    // Guards _clients. Recursive: removing a client while walking the list
    // takes it again, and so may a handler that queues while serving.
    std::recursive_mutex _clientsMutex;
    std::vector<std::unique_ptr<HttpCoreClient>> _clients;
};
