// The local-only rule with a real second machine: run inside the lab of
// tools/natlab/natlab.sh none --peer none (two hosts on one bridge, this one
// 192.0.2.20, the other 192.0.2.21). The servers run here; the other host's
// requests are made by this program again ("fetch ADDRESS PORT") through
// ip netns exec. Run anywhere else the test skips.
#include "HttpTestSupport.h"
#include "config/PeerConfigManager.h"
#include "http/HttpServerBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/CommandOutput.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

namespace http_test {
namespace {

constexpr const char* kHostAddress = "192.0.2.20";
constexpr const char* kPeerAddress = "192.0.2.21";

// Exit codes of "fetch".
constexpr int kAnswered = 0;
constexpr int kRefused = 3;
constexpr int kUnreachable = 4;

int fetch(const char* address, int port)
{
    HttpTestClient client(port, address);
    if (!client.Connected())
        return kUnreachable;
    if (!client.Get("/lab"))
        return kRefused;
    std::optional<HttpAnswer> answer = client.ReadAnswer(5000);
    return answer && answer->body == "/lab" ? kAnswered : kRefused;
}

class CountingServer : public HttpServerBase {
public:
    CountingServer(bool localOnly) : HttpServerBase(0, nullptr, localOnly) {}
    ~CountingServer() override
    {
        Shutdown();
        (void)WaitForShutdown();
    }
    bool Initialize() override { return HttpServerBase::Initialize() && CreateHttpServer(); }
    int Handled() const { return _handled; }

protected:
    void DistributeUpdates() override {}
    void HandleRequest(const std::string& path) override
    {
        ++_handled;
        _httpServer->SendBody(static_cast<int64_t>(path.size()), path.data());
    }

private:
    std::atomic<int> _handled{0};
};

int fetchFromPeer(const std::string& peerHost, int port)
{
    tpn_test::CommandOutput run;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!tpn_test::RunCommand("ip netns exec '" + peerHost + "' timeout 20 '" + self + "' fetch " + kHostAddress +
                                  " " + std::to_string(port),
                              run))
        return -1;
    return run.exitCode;
}

TEST(HttpLabProbe, OtherMachinesAreRefusedAtAccept)
{
    const char* peerHost = std::getenv("NATLAB_PEER_HOST");
    if (peerHost == nullptr || std::getenv("NATLAB_RECIPE") == nullptr ||
        std::strcmp(std::getenv("NATLAB_RECIPE"), "none") != 0)
        GTEST_SKIP() << "not inside the lab: run through tools/natlab/natlab.sh none --peer none";
    tpn_test::TemporaryFolder folder;
    tpn_test::ScopedUserHome home(folder);
    PeerConfigManager config;
    TheConfig = &config;
    ASSERT_TRUE(config.Preferences().SetIntValue(u"Bonjour Broadcast", 0));

    tpn_test::LogCapture log;
    CountingServer shares(false);
    CountingServer application(true);
    ASSERT_TRUE(shares.Startup());
    ASSERT_TRUE(application.Startup());

    // Without the broadcast preference both refuse the other machine before
    // reading a byte.
    EXPECT_EQ(kRefused, fetchFromPeer(peerHost, shares.Port()));
    EXPECT_EQ(kRefused, fetchFromPeer(peerHost, application.Port()));
    EXPECT_EQ(0, shares.Handled());
    EXPECT_EQ(0, application.Handled());
    EXPECT_EQ(2u, log.Count(std::string("HttpServer: refused connection from ") + kPeerAddress));

    // This machine is served, through any loopback address or its own.
    for (const char* address : {"127.0.0.2", kHostAddress}) {
        EXPECT_EQ(kAnswered, fetch(address, shares.Port())) << address;
        EXPECT_EQ(kAnswered, fetch(address, application.Port())) << address;
    }

    // With the preference the shares answer the other machine; the
    // application server never does.
    ASSERT_TRUE(config.Preferences().SetIntValue(u"Bonjour Broadcast", 1));
    EXPECT_EQ(kAnswered, fetchFromPeer(peerHost, shares.Port()));
    EXPECT_EQ(kRefused, fetchFromPeer(peerHost, application.Port()));
    EXPECT_EQ(3, shares.Handled());
    EXPECT_EQ(2, application.Handled());
    TheConfig = nullptr;
}

} // namespace
} // namespace http_test

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "fetch") == 0)
        return http_test::fetch(argv[2], std::atoi(argv[3]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
