// The server loop over real sockets on 127.0.0.1: connections kept or
// closed, heads that arrive in pieces or together, refused request lines,
// the idle rule and the drain when the loop stops.
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "support/LogCapture.h"

namespace http_test {
namespace {

using tpn_test::LogCapture;

// One raw request, the status line expected back, and whether the connection stays open for
// another request.
struct KeepAliveCase {
    const char* request;
    const char* statusLine;
    bool staysOpen;
};

TEST(HttpCoreLoopTest, KeptAliveOrClosedAfterTheAnswer)
{
    // Only an HTTP/1.1 request without "Connection: close" stays open; a missing version or an
    // unknown one such as HTTP/0 is answered as HTTP/1.0 and closed.
    const KeepAliveCase cases[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", true},
        {"GET /a HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", false},
        {"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", false},
        {"GET /a\r\n\r\n", "HTTP/1.0 200 OK", false},
        {"GET /a HTTP/0\r\n\r\n", "HTTP/1.0 200 OK", false},
    };
    RunningServer server(EchoPath);
    for (const KeepAliveCase& c : cases) {
        HttpTestClient client(server.Port());
        ASSERT_TRUE(client.Send(c.request));
        std::optional<HttpAnswer> answer = client.ReadAnswer();
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(c.statusLine, answer->statusLine) << c.request;
        EXPECT_EQ("/a", answer->body);
        // value_or("") makes a missing Connection header fail the comparison rather than throw.
        EXPECT_EQ(c.staysOpen ? "Keep-Alive" : "Close", answer->Header("Connection").value_or("")) << c.request;
        if (c.staysOpen) {
            ASSERT_TRUE(client.Get("/b"));
            std::optional<HttpAnswer> second = client.ReadAnswer();
            ASSERT_TRUE(second);
            EXPECT_EQ("/b", second->body);
        } else {
            // A closed connection must carry nothing after its answer.
            EXPECT_TRUE(client.WaitForClose()) << c.request;
            EXPECT_EQ("", client.Unread());
        }
    }
}

// A request line the loop refuses, with the status line, body size and log text it must produce.
struct RefusedCase {
    const char* request;
    const char* statusLine;
    size_t bodySize;
    const char* logLine;
};

TEST(HttpCoreLoopTest, RefusedRequestLinesAreAnsweredAndClosed)
{
    // POST and HEAD get 501 with HTTP/1.0, version 1.2 gets 505, and a path without a leading
    // slash or an empty request line gets 400; format directives in the path and headers must
    // appear literally in the log.
    const RefusedCase cases[] = {
        {"POST /a HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented", 92, "Invalid method received:"},
        {"HEAD /a HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented", 92, "HEAD /a HTTP/1.1"},
        {"GET /a HTTP/1.2\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", 107, "Invalid httpd version received"},
        {"GET foo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", 0, "Invalid request path 'foo'"},
        {"\r\n\r\n", "HTTP/1.0 400 Bad Request", 0, "Invalid request path ''"},
        {"GET %n%s%n HTTP/1.1\r\nUser-Agent: %n%n\r\n\r\n", "HTTP/1.1 400 Bad Request", 0,
         "Invalid request path '%n%s%n'"},
    };
    // Counts handler calls: every refused line is answered by the loop without reaching the
    // handler, so the count must stay 0.
    std::atomic<int> handled{0};
    RunningServer server([&](HttpCore& core) {
        ++handled;
        EchoPath(core);
    });
    for (const RefusedCase& c : cases) {
        LogCapture log;
        HttpTestClient client(server.Port());
        ASSERT_TRUE(client.Send(c.request));
        std::optional<HttpAnswer> answer = client.ReadAnswer();
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(c.statusLine, answer->statusLine);
        EXPECT_EQ(c.bodySize, answer->body.size());
        EXPECT_EQ("Close", answer->Header("Connection").value_or(""));
        EXPECT_TRUE(client.WaitForClose()) << c.request;
        // Each log line is matched after the client address prefix and must appear exactly once
        // per request.
        EXPECT_EQ(1u, log.CountContaining(std::string("] [client 127.0.0.1] ") + c.logLine)) << c.request;
    }
    EXPECT_EQ(0, handled);
}

// Dispatches by path to the core's canned answers; for /auth the handler sends nothing itself when
// httpdAuthenticate returns 0, so the 401 in the first case is expected to come from
// httpdAuthenticate.
void cannedHandler(HttpCore& core)
{
    const std::string& path = core.request.path;
    if (path == "/auth") {
        if (core.httpdAuthenticate() != 0)
            core.SendBody(static_cast<int64_t>(core.request.authPassword.size()), core.request.authPassword.data());
    } else if (path == "/forbidden") {
        core.SendForbidden();
    } else if (path == "/nocontent") {
        core.SendNoContent();
    } else {
        core.SendNotFound();
    }
}

struct CannedCase {
    const char* request;
    const char* statusLine;
    const char* header; // "name: value" the answer must carry, or ""
    size_t bodySize;
};

TEST(HttpCoreLoopTest, CannedAnswers)
{
    // All cases go over one kept-alive connection; an empty header field only checks that the head
    // contains a CRLF.
    const CannedCase cases[] = {
        {"GET /auth HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Please Authenticate",
         "WWW-Authenticate: Basic realm=\"daap\"", 1},
        {"GET /auth HTTP/1.1\r\nAuthorization: Basic dXNlcjp3b3Jk\r\n\r\n", "HTTP/1.1 200 OK", "", 4},
        {"GET /forbidden HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Permission Denied", "Content-Type: text/html", 109},
        {"GET /missing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", 109},
        {"GET /nocontent HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content", "Content-Length: 0", 0},
    };
    LogCapture log;
    RunningServer server(cannedHandler);
    HttpTestClient client(server.Port());
    for (const CannedCase& c : cases) {
        ASSERT_TRUE(client.Send(c.request));
        std::optional<HttpAnswer> answer = client.ReadAnswer();
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(c.statusLine, answer->statusLine);
        EXPECT_NE(std::string::npos, answer->head.find(std::string(c.header) + "\r\n")) << answer->head;
        EXPECT_EQ(c.bodySize, answer->body.size()) << c.request;
    }
    // A 404 logs the missing path once and writes one access log line with method, quoted path,
    // version, status and the 109-byte body size.
    EXPECT_EQ(1u, log.CountContaining("[client 127.0.0.1] File does not exist: /missing"));
    EXPECT_EQ(1u, log.Count("httpd access log: 127.0.0.1 - - GET \"/missing\" HTTP/1.1 404 109"));
}

TEST(HttpCoreLoopTest, HeadsArriveTogetherInPiecesOrNever)
{
    LogCapture log;
    RunningServer server(EchoPath);

    // Two pipelined requests in one write, the second ending in bare line
    // feeds: two answers, in order.
    HttpTestClient pipelined(server.Port());
    // The first request ends in CRLFs and the second in bare line feeds, so both endings must be
    // handled within a single read buffer.
    ASSERT_TRUE(pipelined.Send("GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\nHost: x\n\n"));
    std::optional<HttpAnswer> first = pipelined.ReadAnswer();
    std::optional<HttpAnswer> second = pipelined.ReadAnswer();
    ASSERT_TRUE(first && second);
    EXPECT_EQ("/one", first->body);
    EXPECT_EQ("/two", second->body);

    // A client stalled in the middle of its head holds nobody else.
    HttpTestClient stalled(server.Port());
    // The head has no blank line, so the loop must keep this partial head and go on serving other
    // connections.
    ASSERT_TRUE(stalled.Send("GET /stalled HTTP/1.1\r\nHost: x"));
    HttpTestClient other(server.Port());
    ASSERT_TRUE(other.Get("/other"));
    std::optional<HttpAnswer> otherAnswer = other.ReadAnswer();
    ASSERT_TRUE(otherAnswer);
    EXPECT_EQ("/other", otherAnswer->body);

    // One byte per write still makes a head.
    const std::string slowHead = "GET /slow HTTP/1.1\r\nUser-Agent: t\r\n\r\n";
    HttpTestClient slow(server.Port());
    for (char c : slowHead) {
        ASSERT_TRUE(slow.Send(std::string(1, c)));
        // The 1 ms pause makes it likely that each byte reaches the loop in a separate read.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::optional<HttpAnswer> slowAnswer = slow.ReadAnswer();
    ASSERT_TRUE(slowAnswer);
    EXPECT_EQ("/slow", slowAnswer->body);

    // The stalled head completes and is answered.
    ASSERT_TRUE(stalled.Send("\r\n\r\n"));
    std::optional<HttpAnswer> stalledAnswer = stalled.ReadAnswer();
    ASSERT_TRUE(stalledAnswer);
    EXPECT_EQ("/stalled", stalledAnswer->body);

    // A head that exceeds the bound without an end: 400 and closed.
    HttpTestClient flooding(server.Port());
    ASSERT_TRUE(flooding.Send("GET /flood HTTP/1.1\r\nX: " + std::string(kMaxRequestHeadSize - 25, 'x')));
    ASSERT_TRUE(flooding.Send("xx"));
    std::optional<HttpAnswer> floodAnswer = flooding.ReadAnswer();
    ASSERT_TRUE(floodAnswer);
    EXPECT_EQ("HTTP/1.0 400 Bad Request", floodAnswer->statusLine);
    EXPECT_TRUE(flooding.WaitForClose());

    // A client that goes away mid-head is removed; the others go on.
    {
        HttpTestClient leaving(server.Port());
        ASSERT_TRUE(leaving.Send("GET /gone HTTP/1.1\r\n"));
    }
    // Dropping a client mid-head is logged as a close, and the kept-alive pipelined connection is
    // still served afterwards.
    EXPECT_TRUE(Eventually([&] { return log.Has("Client closed connection in handleExisting()"); }));
    ASSERT_TRUE(pipelined.Get("/after"));
    std::optional<HttpAnswer> after = pipelined.ReadAnswer();
    ASSERT_TRUE(after);
    EXPECT_EQ("/after", after->body);
}

TEST(HttpCoreLoopTest, HeadAtTheBoundIsServed)
{
    RunningServer server(EchoPath);
    const std::string start = "GET /edge HTTP/1.1\r\nX: ";
    // The filler is sized so that the head, blank line included, is exactly kMaxRequestHeadSize
    // bytes: a head of exactly the bound is still accepted.
    const std::string head = start + std::string(kMaxRequestHeadSize - start.size() - 4, 'x') + "\r\n\r\n";
    ASSERT_EQ(kMaxRequestHeadSize, head.size());
    HttpTestClient client(server.Port());
    ASSERT_TRUE(client.Send(head));
    std::optional<HttpAnswer> answer = client.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/edge", answer->body);
}

TEST(HttpCoreLoopTest, AClientThatClosesItsSideStillGetsItsAnswer)
{
    RunningServer server(EchoPath);
    HttpTestClient client(server.Port());
    ASSERT_TRUE(client.Get("/half"));
    // Only the writing side is shut; the server sees the end of input but must still send the
    // answer before closing.
    ASSERT_EQ(0, shutdown(client.Socket(), SHUT_WR));
    std::optional<HttpAnswer> answer = client.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/half", answer->body);
    EXPECT_TRUE(client.WaitForClose());
}

TEST(HttpCoreLoopTest, ConnectThenCloseIsLogged)
{
    LogCapture log;
    RunningServer server(EchoPath);
    {
        HttpTestClient client(server.Port());
        ASSERT_TRUE(client.Connected());
        // The accept is logged once even though the client never sends anything.
        EXPECT_TRUE(Eventually([&] { return log.CountContaining("HttpServer: accepted new connection") == 1; }));
    }
    EXPECT_TRUE(Eventually([&] { return log.Has("Client closed connection in handleExisting()"); }));
}

TEST(HttpCoreLoopTest, QueueingToADetachedClientSendsNothing)
{
    LogCapture log;
    std::atomic<int> detached{-1};
    RunningServer server([&](HttpCore& core) {
        int socket = core.clientSocket;
        // After DetachClient the loop no longer knows the socket, so QueueToClient only logs
        // "unknown client id" with the socket number and sends nothing.
        core.DetachClient(socket);
        const char text[] = "late";
        core.QueueToClient(socket, text, 4);
        detached = socket;
    });
    HttpTestClient client(server.Port());
    ASSERT_TRUE(client.Get("/detach"));
    ASSERT_TRUE(Eventually([&] { return detached >= 0; }));
    EXPECT_EQ(1u, log.Count("unknown client id " + std::to_string(detached.load())));
    // Nothing arrives within 300 ms, and the connection stays open since the loop no longer owns
    // the socket.
    EXPECT_FALSE(client.Receives(300));
    close(detached); // the detached socket is ours now
}

TEST(HttpCoreLoopTest, QueuedAnswersGoOutAfterTheLoopIsToldToStop)
{
    const std::string big(32 * 1024 * 1024, 'b');
    RunningServer server([&](HttpCore& core) { core.SendBody(static_cast<int64_t>(big.size()), big.data()); });
    HttpTestClient client(server.Port());
    ASSERT_TRUE(client.Get("/big"));
    // The answer is queued and more than the sockets hold: the loop stops
    // only after the client has taken all of it. Copying it takes seconds
    // under the thread checker on a loaded machine.
    ASSERT_TRUE(client.Receives(20000));
    // The stop is requested while most of the answer is still queued; 200 ms later the loop must
    // still be running.
    server.RequestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.Running());
    std::optional<HttpAnswer> answer = client.ReadAnswer(20000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(big.size(), answer->body.size());
    // The loop ends once the whole answer has gone out, and Stop then returns 0.
    EXPECT_TRUE(Eventually([&] { return !server.Running(); }));
    EXPECT_EQ(0, server.Stop());
}

// Installs a ManualClock on each core, so the tests move the loop's time with Advance instead of
// waiting.
class IdleRuleTest : public testing::Test {
protected:
    std::function<void(HttpCore&)> FakeClock()
    {
        return [this](HttpCore& core) { _clock.Install(core); };
    }

    ManualClock _clock;
};

TEST_F(IdleRuleTest, IdleConnectionsCloseAfterFiveSeconds)
{
    LogCapture log;
    const std::string big(32 * 1024 * 1024, 'b');
    RunningServer server(
        [&](HttpCore& core) {
            if (core.request.path == "/subscribe")
                core.SetSubscriber(core.clientSocket);
            else
                core.SendBody(static_cast<int64_t>(big.size()), big.data());
        },
        FakeClock());
    // Four connections: one that never sends, one with a partial head, a subscriber, and one whose
    // 32 MiB answer stays queued.
    HttpTestClient idle(server.Port());
    HttpTestClient partial(server.Port());
    HttpTestClient subscriber(server.Port());
    HttpTestClient pending(server.Port());
    ASSERT_TRUE(partial.Send("GET /partial HTTP/1.1\r\n"));
    ASSERT_TRUE(subscriber.Get("/subscribe"));
    ASSERT_TRUE(pending.Get("/big"));
    // Copying 32 MiB into the queue takes seconds under a sanitizer on a busy machine.
    ASSERT_TRUE(pending.Receives(30000)); // its answer is under way, and stays queued
    // Only the subscriber and the big request were served; the idle and partial connections log
    // nothing.
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("httpd access log") == 2; }));

    // One millisecond short of kIdleCloseMs nothing is closed; one more and the silent and partial
    // connections close.
    _clock.Advance(HttpCore::kIdleCloseMs - 1);
    EXPECT_FALSE(idle.Receives(100));
    EXPECT_FALSE(partial.Receives(0));

    _clock.Advance(1);
    EXPECT_TRUE(idle.WaitForClose());
    EXPECT_TRUE(partial.WaitForClose());
    EXPECT_EQ(2u, log.CountContaining("HttpServer: closing idle connection on socket"));
    // The subscriber and the connection with queued output are kept past the idle limit and still
    // get their data.
    EXPECT_FALSE(subscriber.Receives(100));
    server.OnNextIdle([&] { server.Core().QueueToSubscribers("event\r\n", 7); });
    ASSERT_TRUE(subscriber.Receives(5000));
    EXPECT_EQ("event\r\n", subscriber.Unread());
    std::optional<HttpAnswer> answer = pending.ReadAnswer(20000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(big.size(), answer->body.size());
}

TEST_F(IdleRuleTest, ARequestThatCameWhileTheLoopWasBusyIsNoIdleness)
{
    LogCapture log;
    std::atomic<bool> busy{false};
    std::atomic<bool> sent{false};
    RunningServer server(
        [&](HttpCore& core) {
            if (core.request.path == "/long") {
                // An answer that takes the idle time to build.
                _clock.Advance(HttpCore::kIdleCloseMs);
                busy = true;
                // Holds the handler until the later request has been sent, so it is already
                // waiting when the loop goes on.
                Eventually([&] { return sent.load(); });
            }
            EchoPath(core);
        },
        FakeClock());
    HttpTestClient first(server.Port());
    HttpTestClient later(server.Port());
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("accepted new connection") == 2; }));
    ASSERT_TRUE(first.Get("/long"));
    ASSERT_TRUE(Eventually([&] { return busy.load(); }));
    ASSERT_TRUE(later.Get("/later"));
    // Gives the request time to reach the server's socket before the handler is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sent = true;
    std::optional<HttpAnswer> answer = later.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/later", answer->body);
}

TEST_F(IdleRuleTest, AStoppingLoopDropsAClientThatTakesNoOutput)
{
    LogCapture log;
    const std::string big(32 * 1024 * 1024, 'b');
    RunningServer server([&](HttpCore& core) { core.SendBody(static_cast<int64_t>(big.size()), big.data()); },
                         FakeClock());
    HttpTestClient reader(server.Port());
    ASSERT_TRUE(reader.Get("/big"));
    // One read shows the answer has started; after this the reader reads nothing more, so the
    // queued output never drains.
    ASSERT_TRUE(reader.Receives(30000)); // and then reads no more (the 32 MiB copy can take seconds)
    server.RequestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A stopping loop still waits while the answer has not gone out.
    EXPECT_TRUE(server.Running()); // still waiting for the answer to go out
    // Advancing by kIdleCloseMs makes the loop drop the reader that takes no output, after which
    // the loop can end.
    _clock.Advance(HttpCore::kIdleCloseMs);
    EXPECT_TRUE(Eventually([&] { return !server.Running(); }));
    EXPECT_EQ(1u, log.CountContaining("that takes no output"));
}

} // namespace
} // namespace http_test
