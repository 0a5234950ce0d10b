// HttpServerBase as a Processor: the port it opens, the path it hands over,
// its loop thread and its shutdown.
#include "HttpTestSupport.h"
#include "http/HttpServerBase.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "support/LogCapture.h"

namespace http_test {
namespace {

using tpn_test::LogCapture;

// Answers every request with the decoded path; "/subscribe" subscribes.
class PathServer : public HttpServerBase {
public:
    explicit PathServer(int port) : HttpServerBase(port, nullptr) {}
    ~PathServer() override
    {
        Shutdown();
        (void)WaitForShutdown();
    }

    bool Initialize() override { return HttpServerBase::Initialize() && CreateHttpServer(); }

    std::vector<std::string> Paths()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _paths;
    }
    int Updates() const { return _updates; }

protected:
    void DistributeUpdates() override { ++_updates; }
    void HandleRequest(const std::string& path) override
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _paths.push_back(path);
        }
        if (path == "/subscribe") {
            _httpServer->SetSubscriber(_httpServer->clientSocket);
            return;
        }
        _httpServer->contentType = "text/plain";
        _httpServer->SendBody(static_cast<int64_t>(path.size()), path.data());
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _paths;
    std::atomic<int> _updates{0};
};

// A port on all interfaces that stays taken while the object lives.
class TakenPort {
public:
    TakenPort() : _socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof(address);
        EXPECT_EQ(0, bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        EXPECT_EQ(0, listen(_socket, 1));
        EXPECT_EQ(0, getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length));
        _port = ntohs(address.sin_port);
    }
    ~TakenPort() { close(_socket); }
    int Port() const { return _port; }

private:
    int _socket;
    int _port = 0;
};

TEST(HttpServerBaseTest, ATakenPortFallsBackToARandomOne)
{
    LogCapture log;
    TakenPort taken;
    PathServer server(taken.Port());
    ASSERT_TRUE(server.Startup());
    EXPECT_NE(taken.Port(), server.Port());
    EXPECT_GE(server.Port(), 50000);
    EXPECT_LE(server.Port(), 64999);
    EXPECT_TRUE(log.Has("Couldn't create HTTP http_server on port " + std::to_string(taken.Port())));
    const std::string bound = "HTTP http_server bound to port " + std::to_string(server.Port()) + " in place of port " +
                              std::to_string(taken.Port());
    const std::vector<tpn_test::LogRecord> records = log.Records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [&](const tpn_test::LogRecord& r) { return r.message == bound && r.level == 1; }),
              1);
    HttpTestClient client(server.Port());
    ASSERT_TRUE(client.Get("/fallback"));
    std::optional<HttpAnswer> answer = client.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/fallback", answer->body);
}

TEST(HttpServerBaseTest, PathsAreDecodedAndBounded)
{
    LogCapture log;
    PathServer server(0);
    ASSERT_TRUE(server.Startup());
    HttpTestClient client(server.Port());
    ASSERT_TRUE(client.Get("/a%20b+c/%C3%A9?x=1"));
    std::optional<HttpAnswer> decoded = client.ReadAnswer();
    ASSERT_TRUE(decoded);
    EXPECT_EQ("/a b c/\xc3\xa9", decoded->body);

    const std::string longest = "/" + std::string(HttpServerBase::kMaxPathSize - 2, 'p');
    ASSERT_TRUE(client.Get(longest));
    std::optional<HttpAnswer> served = client.ReadAnswer();
    ASSERT_TRUE(served);
    EXPECT_EQ(longest, served->body);

    ASSERT_TRUE(client.Get(longest + "p"));
    std::optional<HttpAnswer> refused = client.ReadAnswer();
    ASSERT_TRUE(refused);
    EXPECT_EQ("HTTP/1.1 400 Bad Request", refused->statusLine);
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(log.Has("URL TOO LONG!!!"));
    EXPECT_EQ(2u, server.Paths().size());
}

TEST(HttpServerBaseTest, ShutdownEndsTheLoopWithASubscriberConnected)
{
    LogCapture log;
    PathServer server(0);
    ASSERT_TRUE(server.Startup());
    HttpTestClient subscriber(server.Port());
    ASSERT_TRUE(subscriber.Get("/subscribe"));
    ASSERT_TRUE(Eventually([&] { return server.Paths().size() == 1; }));
    ASSERT_TRUE(Eventually([&] { return server.Updates() > 2; }));
    server.Shutdown();
    EXPECT_TRUE(server.WaitForShutdown());
    EXPECT_TRUE(log.Has("HttpServer must shutdown"));
    EXPECT_TRUE(log.Has("Http server Process() returns"));
}

} // namespace
} // namespace http_test
