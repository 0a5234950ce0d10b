/*
 * Tests the network scan run at startup and on demand, through stub services handed in as
 * NetworkScanServices: findInterface fails until a chosen attempt number, detectNat counts its
 * calls and returns a fixed category, and sleep records the delay asked for instead of sleeping.
 * The counters live in the fixture, so they keep adding up across several scans in one test. Each
 * result is checked through the integer preferences the scan stores in the configuration.
 */
#include "LibraryFixture.h"

#include "sharing/NetworkScan.h"
#include "support/LogCapture.h"

#include <chrono>
#include <thread>

using tpn_test::LogCapture;

namespace sharing_test {
namespace {

class NetworkScanTest : public library_test::LibraryTest {
protected:
    // A route found on the attempt numbered `reachableFrom` (1-based) and
    // later, with the NAT category `category`.
    NetworkScanServices Services(int reachableFrom, unsigned int category = 0x1011)
    {
        NetworkScanServices services;
        services.findInterface = [this, reachableFrom](const std::string&, uint16_t, uint32_t& server,
                                                       uint32_t& local, std::string& mac) {
            // _attempts is shared by every services object this fixture makes; with reachableFrom
            // 7, attempts 1 to 6 fail and the seventh succeeds, while with 1 every attempt
            // succeeds.
            if (++_attempts < reachableFrom)
                return false;
            server = 0x0100007f;
            local = 0x0200007f;
            mac = "02:00:00:00:00:01";
            return true;
        };
        services.detectNat = [this, category](uint32_t) {
            ++_natTests;
            return category;
        };
        services.sleep = [this](int seconds) { _sleeps.push_back(seconds); };
        return services;
    }
    int Preference(const char16_t* key)
    {
        // Stays -1 when the key cannot be read, since the result of GetIntValue is discarded.
        int value = -1;
        (void)_config->Preferences().GetIntValue(key, value);
        return value;
    }

    int _attempts = 0;
    int _natTests = 0;
    std::vector<int> _sleeps;
};

TEST_F(NetworkScanTest, FailedAttemptsBackOffAndTheFirstSuccessStoresTheRoute)
{
    ASSERT_TRUE(ScanNetworkAtStartup(*_config, Services(7)));
    // One sleep follows each of the six failed attempts: the expected delays double from 10
    // seconds and then hold at 60.
    EXPECT_EQ(_sleeps, (std::vector<int>{10, 20, 40, 80, 60, 60}));
    EXPECT_EQ(_natTests, 1);
    EXPECT_EQ(Preference(u"Scan Status"), 1);
    EXPECT_EQ(Preference(u"NAT Category"), 0x1011);
    EXPECT_EQ(Preference(u"Server Address"), 0x0100007f);
    EXPECT_EQ(Preference(u"Local Address"), 0x0200007f);
}

TEST_F(NetworkScanTest, UnchangedRouteSkipsTheNatTestsButStartUpAlwaysRunsThem)
{
    ASSERT_TRUE(ScanNetworkAtStartup(*_config, Services(1)));
    LogCapture capture;
    // This scan finds the same route as the startup scan, so detectNat is not called and the
    // category 0x2241 it would give is never stored.
    ASSERT_TRUE(ScanNetwork(*_config, nullptr, Services(1, 0x2241)));
    EXPECT_EQ(_natTests, 1);
    EXPECT_EQ(capture.Count("ScanNetwork(): no network setting change: skipping NAT testing."), 1u);
    EXPECT_EQ(Preference(u"NAT Category"), 0x1011);
    ASSERT_TRUE(ScanNetworkAtStartup(*_config, Services(1, 0x2241)));
    EXPECT_EQ(_natTests, 2);
    EXPECT_EQ(Preference(u"NAT Category"), 0x2241);
}

TEST_F(NetworkScanTest, FailedNatTestsAreRetriedAndShutdownEndsTheWaitAtOnce)
{
    Processor processor(1);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        processor.Shutdown();
    });
    // The NAT tests never succeed: only the shutdown request ends the scan.
    EXPECT_TRUE(ScanNetwork(*_config, &processor, Services(1, 0xffff)));
    stopper.join();
    EXPECT_EQ(Preference(u"Scan Status"), 3);
    EXPECT_TRUE(_sleeps.empty());
    processor.WaitForShutdown();
}

} // namespace
} // namespace sharing_test
