/*
 * Each attempt asks findInterface for the route to the connection server and compares the server
 * address, local address and MAC it returns with those stored in the preferences. Only when one of
 * them differs does it run detectNat; it then stores the category and the new route, so the next
 * scan on the same route skips the slow tests. A failed step records a scan status, logs, and
 * waits before the next attempt. The wait is on the processor when one is given, otherwise through
 * services.sleep.
 */
#include "sharing/NetworkScan.h"

#include "config/ConfigManager.h"
#include "foundation/Processor.h"
#include "foundation/TpnLog.h"
#include "nat/NatDiag.h"
#include "network/LocalInterface.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

namespace {

// The value detectNat reports when the tests could not run, as its declaration states.
constexpr unsigned int kNatTestsFailed = 0xffff;

} // namespace

NetworkScanServices NetworkScanServices::System(const ConfigManager& config)
{
    NetworkScanServices services;
    services.findInterface = [](const std::string& server, uint16_t port, uint32_t& serverAddress,
                                uint32_t& localAddress, std::string& macAddress) {
        return findLocalInterfaceToServer(server, port, serverAddress, localAddress, macAddress);
    };
    // The STUN settings are copied here and captured by value, so later changes to the
    // configuration do not reach this services object.
    const StunServerConfig stun = config.XmlDefaults().CommonConfig.StunServer;
    services.detectNat = [stun](uint32_t localAddress) {
        return static_cast<unsigned int>(
            DetectNatCategory(localAddress, stun.Name1.c_str(), stun.Port1, stun.Name2.c_str(), stun.Port2));
    };
    services.sleep = [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); };
    return services;
}

// Worked sequence from the starting value 5: 10, 20, 40, 80, then 60 for every later call, since
// 80 and 60 are both at least 60.
int nextScanDelay(int delay)
{
    return delay >= 60 ? 60 : delay * 2;
}

bool ScanNetwork(ConfigManager& config, Processor* processor, const NetworkScanServices& services)
{
    UserPreferences& preferences = config.Preferences();
    const ConnectionServerConfig& server = config.XmlDefaults().CommonConfig.ConnectionServer;
    // Doubled before the first attempt, so the first failed attempt waits 10 seconds, not 5.
    int delay = 5;
    for (;;) {
        // Without a processor nothing can ask for shutdown, so the scan runs until it succeeds.
        if (processor != nullptr && processor->MustShutdown())
            return true;
        delay = nextScanDelay(delay);
        uint32_t serverAddress = 0;
        uint32_t localAddress = 0;
        std::string mac;
        bool failed = false;
        // Scan Status 2 marks a route that could not be found; in that case the stored addresses
        // are left as they were.
        if (!services.findInterface(server.Name.c_str(), server.TcpPort, serverAddress, localAddress, mac)) {
            (void)preferences.SetIntValue(u"Scan Status", 2);
            TPN_LOG(TPN_ERROR, "None of the available network interface(s) can reach the Connection Server. Waiting a bit before trying again...");
            failed = true;
        } else {
            int storedServer = 0;
            int storedLocal = 0;
            TpnUtf8String storedMac;
            (void)preferences.GetIntValue(u"Server Address", storedServer);
            (void)preferences.GetIntValue(u"Local Address", storedLocal);
            // With no stored ARP address the comparison uses an empty string, so any non-empty MAC
            // counts as a change.
            const bool haveMac = config.GetArpAddress(storedMac);
            if (static_cast<uint32_t>(storedServer) == serverAddress &&
                static_cast<uint32_t>(storedLocal) == localAddress &&
                (haveMac ? storedMac.ToStdString() : std::string()) == mac) {
                TPN_LOG(TPN_INFO, "ScanNetwork(): no network setting change: skipping NAT testing.");
                return true;
            }
            TPN_LOG(TPN_INFO, "ScanNetwork(): network setting changed: starting NAT testing, this can take several seconds to complete.");
            // findInterface's local address is turned to host order for detectNat; it is still
            // stored in the preferences in its original order.
            const unsigned int category = services.detectNat(ntohl(localAddress));
            // The new route is stored only after the NAT tests succeed, so after a failure the
            // next attempt finds a difference again and repeats the tests.
            if (category == kNatTestsFailed) {
                (void)preferences.SetIntValue(u"Scan Status", 3);
                TPN_LOG(TPN_ERROR, "NAT tests failed. This indicates fundamental connectivity problems. Waiting a bit before trying again...");
                failed = true;
            } else {
                (void)preferences.SetIntValue(u"Scan Status", 1);
                (void)preferences.SetIntValue(u"NAT Category", static_cast<int>(category));
                (void)preferences.SetIntValue(u"Server Address", static_cast<int>(serverAddress));
                (void)preferences.SetIntValue(u"Local Address", static_cast<int>(localAddress));
                (void)config.SetArpAddress(TpnUtf8String(mac.c_str()));
                TPN_LOG(TPN_INFO, "Network settings updated: NAT category detected: %d", static_cast<int>(category));
                return true;
            }
        }
        // Every branch that does not return sets failed, so each pass through the loop either
        // returns or waits here.
        if (failed) {
            if (processor != nullptr) {
                // A shutdown request during the wait ends the scan with true, the same result as a
                // success.
                if (processor->TimedWaitForShutdownRequest(delay))
                    return true;
            } else {
                services.sleep(delay);
            }
        }
    }
}

// The scan gets no processor here, so it cannot be stopped by shutdown and returns only after it
// succeeds.
bool ScanNetworkAtStartup(ConfigManager& config, const NetworkScanServices& services)
{
    (void)config.Preferences().SetIntValue(u"Server Address", 0);
    (void)config.Preferences().SetIntValue(u"Local Address", 0);
    return ScanNetwork(config, nullptr, services);
}
