// The settings a demo peer runs with: TLS to the stand-in connection server
// under its demo certificate's name, and a loopback network of its own.
#pragma once

#include "config/PeerConfigManager.h"

#include <string>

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
