// Runs inside tools/daaplab/daaplab.sh (an mDNS daemon of its own): the
// plug-in's DNS-SD bridge finds our own DAAP servers' shares, resolves them
// and asks for their address the way the plug-in does, and the DAAP client
// lists a share it found. Skips outside the lab.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "DaapTestSupport.h"
#include "ShareDriver.h"
#include "plugins/browse/DnssdBridge.h"

namespace {

using engine_test::Song;

struct Found {
    std::string type, domain, host;
    uint16_t port = 0;
    std::array<uint8_t, 4> address{};
    int removed = 0;
    DnssdRequest* request = nullptr;
};

// What the plug-in's window thread keeps: the browse request and, per
// share, its resolve and then its address query.
struct Browser {
    DnssdRequest* browse = nullptr;
    std::map<std::string, Found> shares;
    std::vector<std::string> order;

    static void browsed(void* context, int added, uint32_t interfaceIndex, const char* name, const char* type,
                        const char* domain)
    {
        auto* self = static_cast<Browser*>(context);
        Found& share = self->shares[name];
        if (!added) {
            ++share.removed;
            return;
        }
        self->order.push_back(name);
        share.type = type;
        share.domain = domain;
        EXPECT_EQ(dnssdResolve(&share.request, interfaceIndex, name, type, domain, resolved, &share), 0);
    }

    static void resolved(void* context, uint32_t interfaceIndex, const char*, const char* host, uint16_t port)
    {
        auto* share = static_cast<Found*>(context);
        share->host = host;
        share->port = port;
        // The resolve ends inside its own reply; the address query follows.
        dnssdRelease(share->request);
        EXPECT_EQ(dnssdQueryAddress(&share->request, interfaceIndex, host, addressed, share), 0);
    }

    static void addressed(void* context, const char*, const uint8_t address[4])
    {
        auto* share = static_cast<Found*>(context);
        std::copy(address, address + 4, share->address.begin());
    }

    // One pass of the plug-in's DNS-SD timer.
    void Check()
    {
        std::vector<DnssdRequest*> requests{browse};
        for (auto& [name, share] : shares)
            requests.push_back(share.request);
        (void)dnssdProcessReady(requests.data(), requests.size());
    }

    bool CheckUntil(const std::function<bool()>& condition, int limitMs = 15000)
    {
        return browse_test::ShareDriver::WaitUntil(
            [&] {
                Check();
                return condition();
            },
            limitMs);
    }

    ~Browser()
    {
        for (auto& [name, share] : shares)
            dnssdRelease(share.request);
        dnssdRelease(browse);
    }
};

class DnssdLabProbe : public http_test::DaapServerTest {
protected:
    void SetUp() override
    {
        if (std::getenv("DAAPLAB") == nullptr)
            GTEST_SKIP() << "runs inside tools/daaplab/daaplab.sh only";
    }

    std::unique_ptr<HttpDaapServer> Serve(const Peer& peer, const std::vector<XFile>& songs)
    {
        const int id = AddBuddy(*_cache, peer, kSignature, 2, songs);
        auto server = std::make_unique<HttpDaapServer>(0, _cache.get(), peer, id, makeDnssdShareRegistrar(),
                                                       _sender.Sender());
        EXPECT_TRUE(server->Startup());
        return server;
    }
};

TEST_F(DnssdLabProbe, SharesAreBrowsedResolvedAndAddressedAndWithdrawnOnes)
{
    auto bob = Serve(Peer{"Bob", "Home"}, {Song(1, "One")});
    auto alice = Serve(Peer{"alice", "Home"}, {Song(1, "One"), Song(2, "Two")});
    Browser browser;
    ASSERT_EQ(dnssdBrowse(&browser.browse, dnssdLocalInterface(), "_daap._tcp", "local", Browser::browsed,
                          &browser),
              0);
    auto addressed = [&](const std::string& name) {
        auto found = browser.shares.find(name);
        return found != browser.shares.end() && found->second.address != std::array<uint8_t, 4>{};
    };
    ASSERT_TRUE(browser.CheckUntil([&] { return addressed("Bob - Home") && addressed("alice - Home"); }));
    for (auto& [name, server] : {std::pair{"Bob - Home", bob.get()}, std::pair{"alice - Home", alice.get()}}) {
        const Found& share = browser.shares[name];
        EXPECT_EQ(share.type, "_daap._tcp.") << name;
        EXPECT_EQ(share.domain, "local.") << name;
        EXPECT_EQ(share.port, server->Port()) << name;
        EXPECT_EQ(share.address, (std::array<uint8_t, 4>{127, 0, 0, 1})) << name;
        EXPECT_FALSE(share.host.empty()) << name;
    }

    // The client lists the share it found there.
    {
        const Found& share = browser.shares["alice - Home"];
        browse_test::ShareDriver driver(share.port, share.address);
        EXPECT_TRUE(driver.WaitFor([](const std::vector<browse_test::RecordedEvent>& events) {
            return std::count_if(events.begin(), events.end(), [](const browse_test::RecordedEvent& event) {
                       return event.type == kDaapSong && event.playlist == 0;
                   }) == 2;
        }));
    }

    // Bob goes: his share is reported gone, alice's stays.
    bob->Shutdown();
    (void)bob->WaitForShutdown();
    bob.reset();
    EXPECT_TRUE(browser.CheckUntil([&] { return browser.shares["Bob - Home"].removed == 1; }));
    EXPECT_EQ(browser.shares["alice - Home"].removed, 0);
    alice->Shutdown();
    (void)alice->WaitForShutdown();
}

} // namespace
