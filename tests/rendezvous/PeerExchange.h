// What the end-to-end tests have two peers do once their rendezvous is
// agreed: connect over the chosen transport and trade one sized buffer each
// way on one stream, the browsing side asking and the serving side answering.
#pragma once

#include "RendezvousFixture.h"

#include <atomic>
#include <future>
#include <string>

namespace rendezvous_test {

struct ExchangeOutcome {
    int transportType = 0;
    int traversalBehavior = 0;
    int result = -1;       // the first failing Spp result, 0 when all went well
    std::string received;  // the buffer the other side sent
};

// Deterministic bytes for the buffers.
std::string exchangePayload(size_t size, int seed);
inline constexpr size_t kRequestSize = 10000;
inline constexpr size_t kAnswerSize = 3000;

// Makes `peer` answer its first rendezvous (later ones are dropped) and
// report the outcome through `done`, which must outlive the processor's run.
void serveOnce(TestPeerProcessor& peer, std::promise<ExchangeOutcome>& done);
void askOnce(TestPeerProcessor& peer, std::promise<ExchangeOutcome>& done);

} // namespace rendezvous_test
