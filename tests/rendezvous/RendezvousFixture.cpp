#include "RendezvousFixture.h"

#include "DemoCertificates.h"
#include "messages/XmlCommandBuilders.h"

#include <arpa/inet.h>
#include <log4cxx/logger.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace rendezvous_test {

const Peer kAnna("Anna", "Home");
const Peer kBob("Bob", "Laptop");

TestPeerProcessor::TestPeerProcessor(bool server, const Peer& self, const Peer& target, const std::string& mac,
                                     unsigned int natCategory, uint16_t serverTcpPort, uint16_t serverUdpPort,
                                     uint32_t serverAddress)
    : PeerProcessor(1, server, server ? self : target),
      _self(self),
      _target(target),
      _mac(mac),
      _natCategory(natCategory),
      _serverTcpPort(serverTcpPort),
      _serverUdpPort(serverUdpPort),
      _serverAddress(serverAddress)
{
}

TestPeerProcessor::~TestPeerProcessor()
{
    // The registration thread calls into this object: it ends first.
    Stop();
}

void TestPeerProcessor::ProcessRendezVousResponse(PeerRendezVous* rendezVous)
{
    std::unique_ptr<PeerRendezVous> owned(rendezVous);
    if (onRendezVous) {
        onRendezVous(std::move(owned));
        return;
    }
    std::lock_guard lock(_mutex);
    _kept.push_back(std::move(owned));
    _arrived.notify_all();
}

void TestPeerProcessor::BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort,
                                               unsigned int timeout)
{
    XmlBuffer buffer;
    uint32_t localAddress = TheConfig->GetLocalAddress();
    if (IsMyRoleServer())
        BuildXmlCommandAccept({_target.screenName}, _mac.c_str(), buffer, _self, "secret", localAddress, tcpPort,
                              udpPort, _natCategory, timeout, 11, 5, 0, kPeerBuildNumber);
    else
        BuildXmlCommandConnect({_target.screenName}, _mac.c_str(), buffer, _self, _target, "secret",
                               localAddress, tcpPort, udpPort, _natCategory,
                               static_cast<unsigned int>(GetConnectionId()), timeout, kPeerBuildNumber);
    std::unique_ptr<unsigned char[]> data(buffer.data);
    text.assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

bool TestPeerProcessor::GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort)
{
    address = htonl(_serverAddress);
    tcpPort = htons(_serverTcpPort);
    udpPort = htons(_serverUdpPort);
    return true;
}

std::unique_ptr<PeerRendezVous> TestPeerProcessor::WaitForRendezVous(int limitMs)
{
    std::unique_lock lock(_mutex);
    if (!_arrived.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return !_kept.empty(); }))
        return nullptr;
    std::unique_ptr<PeerRendezVous> next = std::move(_kept.front());
    _kept.pop_front();
    return next;
}

void TestPeerProcessor::Start()
{
    ASSERT_TRUE(Initialize());
    _started = Startup();
    ASSERT_TRUE(_started);
}

void TestPeerProcessor::Stop()
{
    if (!_started)
        return;
    Shutdown();
    WaitForShutdown();
    _started = false;
}

RendezvousTest::RendezvousTest()
{
    std::filesystem::create_directories(_home.DataFolder());
    std::string error;
    EXPECT_TRUE(makeDemoCertificates(_home.DataFolder(), "localhost", error)) << error;
    config_test::WriteFile(
        _home.DataFile("config.xml"),
        config_test::Document("<ConfigXml><CommonConfig><ConnectionServer><Name>localhost</Name></ConnectionServer>"
                              "</CommonConfig><ClientConfig><TlsEnabled>true</TlsEnabled><Tls>"
                              "<TrustedCAsFile>ca.pem</TrustedCAsFile><CertificateFile>client.pem</CertificateFile>"
                              "<PrivateKeyFile>client-key.pem</PrivateKeyFile></Tls></ClientConfig>"
                              "<InternalConfig><UdpPacketsToSend>10</UdpPacketsToSend></InternalConfig></ConfigXml>"));
    _config = std::make_unique<PeerConfigManager>();
    const char* argv[] = {"rendezvous_tests"};
    EXPECT_TRUE(_config->Initialize(1, argv));
    _config->Preferences().SetIntValue(u"Local Address", static_cast<int>(htonl(INADDR_LOOPBACK)));
    _config->Preferences().SetIntValue(u"NAT Category", 0x1011);
    _config->SetArpAddress(TpnUtf8String("02:00:00:00:00:0F"));
    TheConfig = _config.get();
}

RendezvousTest::~RendezvousTest()
{
    _server.reset();
    TheConfig = nullptr;
    _config.reset();
    // Start-up added a log file to the root logger.
    const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    for (const log4cxx::AppenderPtr& appender : root->getAllAppenders()) {
        if (std::dynamic_pointer_cast<log4cxx::rolling::RollingFileAppender>(appender))
            root->removeAppender(appender);
    }
}

void RendezvousTest::StartServer(const std::function<void(ServerOptions&)>& adjust)
{
    ServerOptions options;
    options.certificateFile = _home.DataFile("server.pem");
    options.keyFile = _home.DataFile("server-key.pem");
    if (adjust)
        adjust(options);
    _server = std::make_unique<ConnectionServer>(options);
    std::string error;
    ASSERT_TRUE(_server->Start(error)) << error;
}

std::unique_ptr<TestPeerProcessor> RendezvousTest::MakePeer(bool server, const std::string& mac,
                                                            unsigned int natCategory)
{
    return std::make_unique<TestPeerProcessor>(server, server ? kAnna : kBob, server ? kBob : kAnna, mac, natCategory,
                                               _server->GetTcpPort(), _server->GetUdpPort());
}

bool RendezvousTest::Eventually(const std::function<bool()>& condition, int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace rendezvous_test
