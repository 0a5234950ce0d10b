// Two peers register with the stand-in server over TLS on loopback, get
// their rendezvous and exchange sized buffers over the transport the server
// chose. The peers carry different "ARP Address" texts in their profiles, so
// the same-network shortcut cannot stand in for the transport under test.
#include "RendezvousFixture.h"
#include "support/LogCapture.h"
#include "transport/SppManager.h"

namespace rendezvous_test {
namespace {

class RendezvousEndToEndTest : public RendezvousTest {
protected:
    void Exchange(unsigned int annaCategory, unsigned int bobCategory, int expectedTransport)
    {
        std::promise<ExchangeOutcome> served, asked;
        auto anna = MakePeer(true, "02:00:00:00:00:0A", annaCategory);
        auto bob = MakePeer(false, "02:00:00:00:00:0B", bobCategory);
        serveOnce(*anna, exchangePayload(kAnswerSize, 2), served);
        askOnce(*bob, exchangePayload(kRequestSize, 1), asked);
        ASSERT_TRUE(anna->Start());
        ASSERT_TRUE(Eventually([&] { return _log.Count("Successfully sent rdv accept to RdV server ") >= 1; }));
        ASSERT_TRUE(bob->Start());
        auto servedResult = served.get_future();
        auto askedResult = asked.get_future();
        ASSERT_EQ(std::future_status::ready, askedResult.wait_for(std::chrono::seconds(60)));
        ASSERT_EQ(std::future_status::ready, servedResult.wait_for(std::chrono::seconds(30)));
        ExchangeOutcome serving = servedResult.get();
        ExchangeOutcome browsing = askedResult.get();
        EXPECT_EQ(expectedTransport, serving.transportType);
        EXPECT_EQ(expectedTransport, browsing.transportType);
        EXPECT_EQ(SPP_OK, browsing.result);
        EXPECT_TRUE(serving.received == exchangePayload(kRequestSize, 1))
            << "received " << serving.received.size() << " bytes";
        EXPECT_TRUE(browsing.received == exchangePayload(kAnswerSize, 2))
            << "received " << browsing.received.size() << " bytes";
        bob->Stop();
        anna->Stop();
    }

    tpn_test::LogCapture _log;
    SppManager _manager;
};

TEST_F(RendezvousEndToEndTest, TwoConePeersExchangeBuffersOverUdpDirect)
{
    StartServer();
    Exchange(0x1011, 0x1041, Spp::UDP_TRANSPORT);
    EXPECT_FALSE(_log.Has("Client-peer detected on the local network, connecting directly..."));
}

TEST_F(RendezvousEndToEndTest, RandomSymmetricWithPortRestrictedExchangeBuffersOverTheRelay)
{
    StartServer();
    Exchange(0x2241, 0x1041, Spp::TCP_TRANSPORT);
}

} // namespace
} // namespace rendezvous_test
