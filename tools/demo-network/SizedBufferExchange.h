// What two peers do once their rendezvous is agreed, until the sharing
// engine exists: connect over the chosen transport and trade one sized
// buffer each way on one stream, the browsing side asking and the serving
// side answering.
#pragma once

#include "DemoPeerProcessor.h"

#include <chrono>
#include <future>
#include <string>

struct ExchangeOutcome {
    int transportType = 0;
    int traversalBehavior = 0;
    int result = -1;      // the first failing Spp result, 0 when all went well
    std::string received; // the buffer the other side sent
    // From the first byte of the exchange to its last: for the asking side
    // until the whole answer has arrived, for the answering side until its
    // answer is handed to the connection.
    std::chrono::steady_clock::duration exchangeTime{};
};

// Deterministic bytes for the buffers.
std::string exchangePayload(size_t size, int seed);

// Makes `peer` answer its first rendezvous (later ones are dropped) with
// `answer` and report the outcome through `done`, which must outlive the
// processor's run.
void serveOnce(DemoPeerProcessor& peer, std::string answer, std::promise<ExchangeOutcome>& done);
// Makes `peer` send `request` on its first rendezvous and report the answer.
void askOnce(DemoPeerProcessor& peer, std::string request, std::promise<ExchangeOutcome>& done);
