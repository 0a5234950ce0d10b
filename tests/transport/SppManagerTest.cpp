/*
 * Tests SppManager's global registration in _theSppManager, its pool sizing and default config,
 * its teardown check for packets still out, its connection factory and its thread start and stop.
 * LogCapture collects logged lines and assertions so each test can check the exact messages.
 */
#include "transport/SppManager.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/LogCapture.h"

namespace {

using tpn_test::LogCapture;

TEST(SppManagerTest, SizesThePoolsFromTheSettings) {
    LogCapture log;
    SppManager manager;
    EXPECT_EQ(_theSppManager, &manager);
    EXPECT_TRUE(log.Has("SppManager::SppManager(): packetOut pool size: 434  - packetIn pool size: 882"));
    EXPECT_EQ(manager.GetConfig()._connectionTimeoutMs, 15000);
    EXPECT_EQ(manager.GetConfig()._maxUnackedPacketsOut, 32);
}

// The constructor asserts that no manager is registered. The second one stays unregistered, and
// its destructor must not clear the first's registration.
TEST(SppManagerTest, ASecondManagerStaysInert) {
    SppManager first;
    {
        LogCapture log;
        SppManager second;
        EXPECT_TRUE(log.Has(LogCapture::Assertion("NULL == _theSppManager")));
        EXPECT_EQ(_theSppManager, &first);
    }
    EXPECT_EQ(_theSppManager, &first) << "the second one's end leaves the first registered";
}

TEST(SppManagerTest, DestructionReportsPacketsStillHandedOut) {
    LogCapture log;
    UdpPacketOut* packet = nullptr;
    {
        SppManager manager;
        // The packet is still out when the manager ends, so the pool's count check fails in the
        // destructor. The test then frees the packet itself through its pool object.
        packet = manager.GetResources()._packetOutPool->Get();
    }
    EXPECT_EQ(_theSppManager, nullptr);
    EXPECT_TRUE(log.Has(LogCapture::Assertion("_objectCount == _free.size()")));
    delete PacketOutPool::Object::From(packet);
}

TEST(SppManagerTest, CreatesConnectionsByTransportType) {
    SppManager manager;
    {
        LogCapture log;
        // UNDEFINED_TRANSPORT fails its own check and then the factory's fallback; the unknown
        // type 5 below reaches only the fallback.
        EXPECT_EQ(manager.CreateConnection(Spp::UNDEFINED_TRANSPORT), nullptr);
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                      LogCapture::Assertion("transportType != Spp::UNDEFINED_TRANSPORT"),
                                      LogCapture::Assertion("false")}));
    }
    {
        LogCapture log;
        EXPECT_EQ(manager.CreateConnection(5), nullptr);
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{LogCapture::Assertion("false")}));
    }
    struct Case {
        int transportType;
        const char* notConnectedText;
    } cases[] = {
        {Spp::UDP_TRANSPORT, "SppUdpConnection::Send(sock=-1), not connected"},
        {Spp::TCP_TRANSPORT, "SppSppConnection::Send(sock=-1), not connected"},
    };
    for (const auto& c : cases) {
        // Each created connection is new and unconnected, so it is not closed yet and refuses Send
        // with the transport's own log text.
        std::unique_ptr<SppConnection> connection(manager.CreateConnection(c.transportType));
        ASSERT_NE(connection, nullptr) << c.transportType;
        EXPECT_FALSE(connection->IsClosed());
        LogCapture log;
        EXPECT_EQ(connection->Send(0, "x", 1), SPP_ERROR_NOT_CONNECTED);
        EXPECT_TRUE(log.Has(c.notConnectedText)) << c.transportType;
    }
}

TEST(SppManagerTest, ItsThreadOnlyWaitsForShutdown) {
    SppManager manager;
    ASSERT_TRUE(manager.Startup());
    manager.Shutdown();
    EXPECT_TRUE(manager.WaitForShutdown());
}

} // namespace
