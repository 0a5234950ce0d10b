// The real peer program in a lab of its own: a user home, the stand-in
// connection server (TLS under a demo CA) and a STUN responder on loopback,
// config.xml pointing at them, the account's preferences as the desktop
// program stores them at a login, and an installation folder holding the
// program. The peer is killed, should it still run, when the lab goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ConnectionServer.h"
#include "config/ConfigTestHome.h"
#include "nat/StunResponder.h"
#include "persistence/UserPreferences.h"

namespace ui_core_test {

// A TCP port of all addresses held by the test, so a server asked for it must take another.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    uint16_t port = 0;

private:
    int _socket = -1;
};

class RealPeerLab {
public:
    explicit RealPeerLab(const std::string& account = "carol");
    ~RealPeerLab();

    std::string Installation() const { return home.File("install"); }
    std::string PeerLog() const { return config_test::ReadFile(home.DataFile("ZezuzodaRoro.log")); }
    // The port the peer stored once its local API is up; 0 when it did not come.
    int WaitForStoredPort();

    config_test::ConfigTestHome home;
    tpn_test::StunResponder stun;
    std::unique_ptr<ConnectionServer> server;
    HeldPort configuredPort;
    std::unique_ptr<UserPreferences> preferences;
};

} // namespace ui_core_test
