// What a loop holds for its clients, over real sockets on 127.0.0.1: the
// place a new connection takes at the bound, output that stands still, and
// large answers refused while the queued output holds the bound.
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/LogCapture.h"

namespace http_test {
namespace {

using tpn_test::LogCapture;

constexpr size_t kBigAnswer = 8 * 1024 * 1024;

// "/subscribe" waits for broadcasts; "/big" is a large answer, refused while
// the queued output is full; anything else is echoed.
void Serve(HttpCore& core)
{
    static const std::string big(kBigAnswer, 'b');
    if (core.request.path == "/subscribe")
        core.SetSubscriber(core.clientSocket);
    else if (core.request.path != "/big")
        EchoPath(core);
    else if (!core.RefuseWhileOutputFull())
        core.SendBody(static_cast<int64_t>(big.size()), big.data());
}

class HttpCoreLimitsTest : public testing::Test {
protected:
    std::function<void(HttpCore&)> Configure(const HttpCore::Limits& limits)
    {
        return [this, limits](HttpCore& core) {
            _clock.Install(core);
            core.SetLimits(limits);
        };
    }
    // A new connection, once the loop has accepted it.
    std::unique_ptr<HttpTestClient> Connect(const RunningServer& server, const LogCapture& log)
    {
        const size_t accepted = log.CountContaining("accepted new connection");
        auto client = std::make_unique<HttpTestClient>(server.Port());
        EXPECT_TRUE(Eventually([&] { return log.CountContaining("accepted new connection") > accepted; }));
        return client;
    }
    // Sends a request and waits for the loop to have served it.
    void Request(HttpTestClient& client, const std::string& path, const LogCapture& log)
    {
        const size_t served = log.CountContaining("httpd access log");
        ASSERT_TRUE(client.Get(path));
        ASSERT_TRUE(Eventually([&] { return log.CountContaining("httpd access log") > served; }));
    }

    // A subscriber and a connection whose answer nobody reads: neither
    // gives up its place at the bound.
    struct Kept {
        std::unique_ptr<HttpTestClient> subscriber;
        std::unique_ptr<HttpTestClient> unread;
    };
    Kept Hold(const RunningServer& server, const LogCapture& log)
    {
        Kept kept{Connect(server, log), nullptr};
        Request(*kept.subscriber, "/subscribe", log);
        kept.unread = Connect(server, log);
        Request(*kept.unread, "/big", log);
        return kept;
    }
    void ExpectStillServed(RunningServer& server, Kept& kept)
    {
        server.OnNextIdle([&] { server.Core().QueueToSubscribers("event\r\n", 7); });
        ASSERT_TRUE(kept.subscriber->Receives(5000));
        EXPECT_EQ("event\r\n", kept.subscriber->Unread());
        std::optional<HttpAnswer> big = kept.unread->ReadAnswer(20000);
        ASSERT_TRUE(big);
        EXPECT_EQ(kBigAnswer, big->body.size());
    }

    ManualClock _clock;
};

TEST_F(HttpCoreLimitsTest, AtTheBoundTheConnectionWaitingLongestForAHeadMakesRoom)
{
    LogCapture log;
    HttpCore::Limits limits;
    limits.maxClients = 4;
    RunningServer server(Serve, Configure(limits));
    // Accepted first, but answered after the partial one came.
    std::unique_ptr<HttpTestClient> answered = Connect(server, log);
    _clock.Advance(10);
    std::unique_ptr<HttpTestClient> partial = Connect(server, log);
    ASSERT_TRUE(partial->Send("GET /partial HTTP/1.1\r\n"));
    _clock.Advance(10);
    Request(*answered, "/answered", log);
    ASSERT_TRUE(answered->ReadAnswer());
    _clock.Advance(10);
    Kept kept = Hold(server, log);

    HttpTestClient newcomer(server.Port());
    ASSERT_TRUE(newcomer.Get("/new"));
    std::optional<HttpAnswer> answer = newcomer.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/new", answer->body);
    EXPECT_TRUE(partial->WaitForClose());
    EXPECT_FALSE(answered->Receives(200));
    EXPECT_EQ(1u, log.CountContaining("closed the connection that waited longest for a request head"));
    ExpectStillServed(server, kept);
}

TEST_F(HttpCoreLimitsTest, WithOnlySubscribersAndUnreadOutputHeldTheNewcomerIsClosed)
{
    LogCapture log;
    HttpCore::Limits limits;
    limits.maxClients = 2;
    RunningServer server(Serve, Configure(limits));
    Kept kept = Hold(server, log);

    // Closures at the bound are reported once a second at most, with the
    // number closed since the last report.
    for (int64_t advance : {0, 10, 990}) {
        _clock.Advance(advance);
        HttpTestClient newcomer(server.Port());
        (void)newcomer.Get("/new"); // the close may come first
        EXPECT_TRUE(newcomer.WaitForClose());
        EXPECT_TRUE(newcomer.Unread().empty());
    }
    const std::string report = "closed the new connection, every other one waiting for its output or a broadcast";
    EXPECT_EQ(2u, log.CountContaining(report));
    EXPECT_EQ(1u, log.CountContaining("(2 closed at the bound since the last report)"));
    ExpectStillServed(server, kept);
}

TEST_F(HttpCoreLimitsTest, OutputThatStandsStillIsDroppedOutputThatMovesIsNot)
{
    LogCapture log;
    const int64_t stalled = HttpCore::Limits().stalledOutputMs;
    // The server's socket may buffer megabytes and says it takes more only
    // once much of that has gone: the reader takes a few megabytes a step.
    constexpr size_t kStep = 3 * 1024 * 1024;
    const std::string huge(32 * 1024 * 1024, 'h');
    RunningServer server([&](HttpCore& core) { core.SendBody(static_cast<int64_t>(huge.size()), huge.data()); },
                         Configure(HttpCore::Limits()));
    // A receive buffer that does not grow.
    HttpTestClient reader(server.Port(), "127.0.0.1", 65536);
    ASSERT_TRUE(reader.Get("/huge"));
    // A slow reader: twice the limit in all, but never half of it without
    // taking some output.
    for (int step = 1; step <= 4; ++step) {
        _clock.Advance(stalled / 2);
        while (reader.Unread().size() < step * kStep)
            ASSERT_TRUE(reader.Receives(10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the loop writes the next part
    }
    EXPECT_EQ(0u, log.CountContaining("that takes no output"));

    // Then it stops reading.
    _clock.Advance(stalled - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, log.CountContaining("that takes no output"));
    _clock.Advance(1);
    EXPECT_TRUE(Eventually([&] { return log.CountContaining("that takes no output") == 1; }));
    EXPECT_TRUE(reader.WaitForClose());
    EXPECT_LT(reader.Unread().size(), huge.size());
}

TEST_F(HttpCoreLimitsTest, LargeAnswersAreRefusedWhileTheQueuedOutputHoldsTheBound)
{
    LogCapture log;
    HttpCore::Limits limits;
    limits.maxPendingOutput = 2 * kBigAnswer;
    RunningServer server(Serve, Configure(limits));
    HttpTestClient first(server.Port());
    HttpTestClient second(server.Port());
    Request(first, "/big", log);
    Request(second, "/big", log);

    HttpTestClient refused(server.Port());
    ASSERT_TRUE(refused.Get("/big"));
    std::optional<HttpAnswer> answer = refused.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable", answer->statusLine);
    EXPECT_TRUE(refused.WaitForClose());
    EXPECT_EQ(1u, log.CountContaining("request refused"));
    HttpTestClient small(server.Port());
    ASSERT_TRUE(small.Get("/small"));
    answer = small.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/small", answer->body);

    // An answer read to its end gives its room back.
    answer = first.ReadAnswer(20000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(kBigAnswer, answer->body.size());
    ASSERT_TRUE(first.Get("/big"));
    answer = first.ReadAnswer(20000);
    ASSERT_TRUE(answer);
    EXPECT_EQ("HTTP/1.1 200 OK", answer->statusLine);
    EXPECT_EQ(kBigAnswer, answer->body.size());
}

} // namespace
} // namespace http_test
