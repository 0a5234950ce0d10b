// The network scan: finds the local interface that reaches the connection
// server and, when the route changed since the last scan, classifies the
// NAT with the STUN tests; stores what it found in the preferences. It
// repeats until it succeeds, waiting 10, 20, 40, 80, then 60 seconds between
// attempts; with a processor the waits end at its shutdown request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ConfigManager;
class Processor;

// What a scan reaches outside the process; the system's by default.
struct NetworkScanServices {
    // The route to the connection server (name, TCP port in host order).
    std::function<bool(const std::string& server, uint16_t port, uint32_t& serverAddress, uint32_t& localAddress,
                       std::string& macAddress)>
        findInterface;
    // The NAT category for the local address (host order); 0xffff when the
    // tests could not run.
    std::function<unsigned int(uint32_t localAddress)> detectNat;
    // A wait without a processor (start-up and "-netdiag").
    std::function<void(int seconds)> sleep;

    static NetworkScanServices System(const ConfigManager& config);
};

// The next wait after a failed attempt: doubled below 60, else 60.
int nextScanDelay(int delay);

bool ScanNetwork(ConfigManager& config, Processor* processor, const NetworkScanServices& services);
// Clears the stored addresses, so the NAT tests run, then scans.
bool ScanNetworkAtStartup(ConfigManager& config, const NetworkScanServices& services);
