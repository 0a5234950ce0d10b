// The settings a demo peer runs with: TLS to the stand-in connection server
// under its demo certificate's name, and a loopback network of its own.
#pragma once

#include "config/PeerConfigManager.h"

#include <cstdint>
#include <string>
#include <vector>

// The name the demo server certificate carries and the peers expect.
inline constexpr const char* kDemoServerName = "localhost";

// Writes config.xml into the peer's data folder, which must exist and will
// hold the CA the peer trusts as ca.pem. False with `error` set when the
// file cannot be written.
bool writeDemoPeerConfig(const std::string& dataFolder, std::string& error);

// After the configuration is initialized: loopback as the local address, the
// NAT category the peer registers with and its "ARP Address". False when a
// preference cannot be stored.
bool setDemoPeerNetwork(PeerConfigManager& config, unsigned int natCategory, const std::string& arpAddress);

// The STUN server's two addresses: the peer's tests need two, and the
// server's first listening address is its "second server".
inline constexpr const char* kDemoStunAddress1 = "127.0.0.2";
inline constexpr const char* kDemoStunAddress2 = "127.0.0.1";

// Where a demo peer program finds the servers and opens its own ports.
struct DemoPeerPorts {
    std::string serverName = kDemoServerName; // the stand-in connection server's certificate name
    uint16_t serverTcp = 0;
    uint16_t serverUdp = 0;
    std::string stunName1 = kDemoStunAddress1; // the STUN server: its first address and port,
    std::string stunName2 = kDemoStunAddress2; // and the alternate ones
    uint16_t stun1 = 0;
    uint16_t stun2 = 0;
    uint16_t http = 0; // the local API
    uint16_t firstDaap = 0; // the first buddy's DAAP share
};

// config.xml for the peer program: the connection server by its certificate
// name at the given ports, the STUN servers, the local ports, and a list
// refresh every 5 seconds so that the demo sees its buddy soon.
bool writeDemoProgramConfig(const std::string& dataFolder, const DemoPeerPorts& ports, std::string& error);

// What the desktop program would have stored for the peer program: the
// account ("Account Name", "Peer Location", the protected password), the
// shared folders when there is music to share (none: browsing only), and
// sharing from those folders without playlists.
bool setDemoProgramPreferences(PeerConfigManager& config, const std::string& screenName, const std::string& location,
                               const std::string& password, const std::string& musicFolder);

// The command line with which the demo program (`program`) sets up the home
// of the role ("alice" or "bob") in the environment it is run with.
std::vector<std::string> demoSetUpCommand(const std::string& program, const std::string& role,
                                          const std::string& caFile, const DemoPeerPorts& ports,
                                          const std::string& musicFolder);
