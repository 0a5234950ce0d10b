// The desktop program's control of the real peer program: installed in an
// installation folder of its own, started as after a login in a home of its
// own, registered with the stand-in connection server (TLS under a demo CA)
// and a STUN responder on loopback, then subscribed to, asked and stopped.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "PeerEventRecorder.h"
#include "config/ConfigTestHome.h"
#include "nat/StunResponder.h"
#include "persistence/UserPreferences.h"
#include "support/LogCapture.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerEventSubscription.h"
#include "ui/core/PeerProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace peer_process;
namespace fs = std::filesystem;

// A TCP port of all addresses held by the test, so a server asked for it must take another.
class HeldPort {
public:
    HeldPort() {
        _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        EXPECT_EQ(::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(_socket, 1), 0);
        socklen_t length = sizeof address;
        EXPECT_EQ(::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(_socket); }

    uint16_t port = 0;

private:
    int _socket = -1;
};

class RealPeerTest : public testing::Test {
protected:
    RealPeerTest() {
        std::string error;
        const std::string certificates = _home.File("server");
        EXPECT_TRUE(makeDemoCertificates(certificates, "localhost", error)) << error;
        ServerOptions options;
        options.certificateFile = certificates + "/server.pem";
        options.keyFile = certificates + "/server-key.pem";
        _server = std::make_unique<ConnectionServer>(options);
        EXPECT_TRUE(_server->Start(error)) << error;
        EXPECT_TRUE(_stun.IsListening());

        fs::create_directories(_home.DataFolder());
        fs::copy_file(certificates + "/ca.pem", _home.DataFile("ca.pem"));
        std::ofstream(_home.DataFile("config.xml"))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig><StunServer>"
            << "<Name1>127.0.0.1</Name1><Name2>127.0.0.2</Name2><Port1>" << _stun.Port1() << "</Port1><Port2>"
            << _stun.Port2() << "</Port2></StunServer><ConnectionServer><Name>localhost</Name><UdpPort>"
            << _server->GetUdpPort() << "</UdpPort><TcpPort>" << _server->GetTcpPort()
            << "</TcpPort></ConnectionServer></CommonConfig><ClientConfig><HttpPort>" << _configuredPort.port
            << "</HttpPort><TlsEnabled>true</TlsEnabled><Tls><TrustedCAsFile>ca.pem</TrustedCAsFile></Tls>"
               "</ClientConfig></ConfigXml>";

        // The user's account as the desktop program stores it at a login.
        _preferences = std::make_unique<UserPreferences>();
        EXPECT_TRUE(_preferences->SetUtf8StringValue(u"Account Name", TpnUtf8String("carol")));
        EXPECT_TRUE(_preferences->SetUtf8StringValue(u"Peer Location", TpnUtf8String("DESKTOP")));
        EXPECT_TRUE(_preferences->SetEncryptedString(TpnUtf8String("secret")));
        EXPECT_TRUE(_preferences->SetIntValue(u"Files Sharing", 0));
        EXPECT_TRUE(_preferences->SetIntValue(u"Playlists Sharing", 0));

        // A hard link keeps the program's own path out of /proc/<pid>/exe.
        fs::create_directories(Installation());
        std::error_code linkError;
        fs::create_hard_link(TPN_PEER_PROGRAM, PeerProgramPath(Installation()), linkError);
        if (linkError)
            fs::copy_file(TPN_PEER_PROGRAM, PeerProgramPath(Installation()));
    }
    ~RealPeerTest() override {
        if (pid_t left = FindRunningPeer(PeerProgramPath(Installation())))
            ::kill(left, SIGKILL);
        _server->Stop();
    }

    std::string Installation() const { return _home.File("install"); }
    std::string PeerLog() const { return config_test::ReadFile(_home.DataFile("ZezuzodaRoro.log")); }
    // The port the peer stored once its local API is up; 0 when it did not come.
    int WaitForStoredPort() {
        for (int i = 0; i < 600; ++i) {
            int port = 0;
            if (_preferences->GetIntValue(u"HTTP Port", port) && port > 0)
                return port;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    config_test::ConfigTestHome _home;
    tpn_test::StunResponder _stun;
    std::unique_ptr<ConnectionServer> _server;
    HeldPort _configuredPort;
    std::unique_ptr<UserPreferences> _preferences;
};

TEST_F(RealPeerTest, StartedAfterALoginItIsSubscribedToAskedAndStoppedByItsShutdownCommand) {
    StartPeerAfterLogin(*_preferences, Installation());
    const int stored = WaitForStoredPort();
    ASSERT_GT(stored, 0) << PeerLog();
    ASSERT_NE(FindRunningPeer(PeerProgramPath(Installation())), 0);
    // The configured port was taken: the peer chose another and stored it.
    EXPECT_NE(stored, _configuredPort.port);
    PeerControlClient client(*_preferences, _configuredPort.port);
    EXPECT_EQ(client.Port(), stored);

    ui_core_test::RecordingPort port;
    PeerEventSubscription subscription(client, port);
    subscription.Start();
    std::unique_ptr<HttpXmlPeerList> buddies = client.QueryPeerBuddies();
    ASSERT_TRUE(buddies) << PeerLog();
    EXPECT_TRUE(buddies->peers == nullptr || buddies->peers->empty());
    std::unique_ptr<Stats> stats = client.QueryPeerStats();
    ASSERT_TRUE(stats) << PeerLog();
    EXPECT_EQ(stats->numberOfFiles, 0);
    EXPECT_EQ(port.Count("subscribed"), 1u);

    tpn_test::LogCapture log;
    GracefulPeerShutdown(client, Installation());
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
    EXPECT_TRUE(log.Has("Sent command/shutdown to the peer, waiting a while"));
    EXPECT_EQ(log.CountContaining("is still runing"), 0u);
    EXPECT_NE(PeerLog().find(">>>>>>> App processor shutdown complete <<<<<<"), std::string::npos) << PeerLog();
    // The subscription saw the peer go and keeps trying to subscribe again.
    for (int i = 0; i < 500 && port.Count("connecting") < 2; ++i)
        std::this_thread::sleep_for(10ms);
    subscription.Stop();
    EXPECT_GE(port.Count("connecting"), 2u);
    EXPECT_TRUE(log.Has("Connection gracefully closed. Peer may have died\n"));
}

TEST_F(RealPeerTest, ARestartWithNewDataFindsTheOldPeerGoneAndAnUnreachablePeerEndsAtTheSignal) {
    StartPeerAfterLogin(*_preferences, Installation());
    ASSERT_GT(WaitForStoredPort(), 0) << PeerLog();
    const pid_t first = FindRunningPeer(PeerProgramPath(Installation()));
    ASSERT_NE(first, 0);
    // What the peer keeps in its folder, which a new account deletes.
    std::vector<std::string> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(_home.DataFolder()))
        kept.push_back(entry.path().filename().string());
    for (const char* name : {"ClientDatabase.db", "ServerDatabase.db", "ZezuzodaRoro.log"})
        EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << name;

    PeerControlClient client(*_preferences, _configuredPort.port);
    tpn_test::LogCapture log;
    RestartPeer(client, Installation(), _home.DataFolder(), true, [&] {
        EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
        for (const std::string& name : kept) {
            if (name.find(".db") != std::string::npos || name.find(".log") != std::string::npos) {
                EXPECT_FALSE(fs::exists(_home.DataFile(name))) << name;
            }
        }
        StartPeerAfterLogin(*_preferences, Installation());
    });
    EXPECT_EQ(log.CountContaining("is still runing"), 0u);
    ASSERT_GT(WaitForStoredPort(), 0) << PeerLog();
    const pid_t second = FindRunningPeer(PeerProgramPath(Installation()));
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);

    // Its local API out of reach: the signal ends it, nothing is killed.
    ASSERT_TRUE(_preferences->SetIntValue(u"HTTP Port", 1));
    GracefulPeerShutdown(client, Installation());
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
    EXPECT_EQ(log.CountContaining("is still runing. Sending WM_CLOSE"), 1u);
    EXPECT_EQ(log.CountContaining("ignored the request to close"), 0u);
}

} // namespace
