// What the rendezvous tests share: a peer configuration of their own (a
// home with the demo peer's config.xml and preferences), the stand-in
// connection server with demo certificates on loopback, and demo peers that
// register as the serving or the browsing side.
#pragma once

#include "ConnectionServer.h"
#include "config/ConfigTestHome.h"
#include "DemoPeerProcessor.h"
#include "SizedBufferExchange.h"
#include "config/PeerConfigManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace rendezvous_test {

extern const Peer kAnna; // the serving side
extern const Peer kBob;  // the browsing side

// The buffers the end-to-end tests trade: Bob asks with kRequestSize bytes of
// exchangePayload(kRequestSize, 1), Anna answers with exchangePayload(kAnswerSize, 2).
inline constexpr size_t kRequestSize = 10000;
inline constexpr size_t kAnswerSize = 3000;

class RendezvousTest : public ::testing::Test {
protected:
    RendezvousTest();
    ~RendezvousTest() override;

    // Starts the stand-in server with demo certificates, adjusted as given.
    void StartServer(const std::function<void(ServerOptions&)>& adjust = {});
    std::unique_ptr<DemoPeerProcessor> MakePeer(bool server, const std::string& mac = "02:00:00:00:00:0A",
                                                unsigned int natCategory = 0x1011);
    // Polls `condition` every 50 ms for up to `limitMs`.
    static bool Eventually(const std::function<bool()>& condition, int limitMs = 15000);

    config_test::ConfigTestHome _home;
    std::unique_ptr<PeerConfigManager> _config;
    std::unique_ptr<ConnectionServer> _server;
};

} // namespace rendezvous_test
