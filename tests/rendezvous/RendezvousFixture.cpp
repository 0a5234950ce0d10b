#include "RendezvousFixture.h"

#include "DemoCertificates.h"
#include "DemoPeerSetup.h"

#include <log4cxx/logger.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace rendezvous_test {

const Peer kAnna("Anna", "Home");
const Peer kBob("Bob", "Laptop");

RendezvousTest::RendezvousTest()
{
    std::filesystem::create_directories(_home.DataFolder());
    std::string error;
    EXPECT_TRUE(makeDemoCertificates(_home.DataFolder(), kDemoServerName, error)) << error;
    EXPECT_TRUE(writeDemoPeerConfig(_home.DataFolder(), error)) << error;
    _config = std::make_unique<PeerConfigManager>();
    const char* argv[] = {"rendezvous_tests"};
    EXPECT_TRUE(_config->Initialize(1, argv));
    EXPECT_TRUE(setDemoPeerNetwork(*_config, 0x1011, "02:00:00:00:00:0F"));
    // TheConfig points into _config, so the destructor must clear it before the manager it names
    // is released.
    TheConfig = _config.get();
}

RendezvousTest::~RendezvousTest()
{
    // The server goes first, then the global pointer, then the config, so nothing is left holding
    // a freed configuration.
    _server.reset();
    TheConfig = nullptr;
    _config.reset();
    // Start-up added a log file to the root logger.
    const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    // Only rolling file appenders are removed; any other appender on the root logger stays
    // attached.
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

std::unique_ptr<DemoPeerProcessor> RendezvousTest::MakePeer(bool server, const std::string& mac,
                                                            unsigned int natCategory)
{
    // The serving side registers as Anna with Bob as her buddy, the browsing side the reverse;
    // _server must already exist, since its ports are read here.
    return std::make_unique<DemoPeerProcessor>(server, server ? kAnna : kBob, server ? kBob : kAnna, mac, natCategory,
                                               _server->GetTcpPort(), _server->GetUdpPort());
}

bool RendezvousTest::Eventually(const std::function<bool()>& condition, int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tested before each deadline check, so one already true returns at once, and
    // a limit of 0 tests it exactly once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace rendezvous_test
