#include "SizedBufferExchange.h"

#include "transport/SppTypes.h"
#include "transport/SppUtils.h"

#include <atomic>
#include <memory>

namespace {

constexpr int kStreamLimitMs = 10000;

using Exchange = int (*)(SppConnection*, const std::string& sent, ExchangeOutcome&);

std::string readSizedBuffer(SppConnection* connection, int streamId)
{
    unsigned char* buffer = nullptr;
    int length = 0;
    if (SppUtils::AllocAndReadSizedBuffer(connection, streamId, &buffer, &length, kStreamLimitMs) != SPP_OK)
        return {};
    std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    delete[] buffer;
    return bytes;
}

int writeSizedBuffer(SppConnection* connection, int streamId, const std::string& bytes)
{
    return SppUtils::WriteSizedBuffer(connection, streamId, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Runs `exchange` with `sent` on the connection made from the first
// rendezvous only.
void onFirstRendezVous(DemoPeerProcessor& peer, std::string sent, std::promise<ExchangeOutcome>& done,
                       Exchange exchange)
{
    auto once = std::make_shared<std::atomic<bool>>(false);
    peer.onRendezVous = [once, &done, exchange, sent = std::move(sent)](std::unique_ptr<PeerRendezVous> rendezVous) {
        if (once->exchange(true))
            return;
        ExchangeOutcome outcome;
        outcome.transportType = rendezVous->GetTransportType();
        outcome.traversalBehavior = rendezVous->GetTraversalBehavior();
        SppConnection* made = nullptr;
        outcome.result = rendezVous->ConnectToPeer(&made);
        std::unique_ptr<SppConnection> connection(made);
        if (outcome.result == SPP_OK)
            outcome.result = exchange(connection.get(), sent, outcome);
        if (connection)
            (void)connection->CloseConnection(true);
        done.set_value(std::move(outcome));
    };
}

int answer(SppConnection* connection, const std::string& sent, ExchangeOutcome& outcome)
{
    int streamId = -1;
    int result = connection->WaitForNewStream(&streamId, kStreamLimitMs);
    if (result != SPP_OK)
        return result;
    const auto start = std::chrono::steady_clock::now();
    outcome.received = readSizedBuffer(connection, streamId);
    result = writeSizedBuffer(connection, streamId, sent);
    outcome.exchangeTime = std::chrono::steady_clock::now() - start;
    // The asking side closes the stream once it has the answer.
    char rest;
    int got = 0;
    (void)connection->Recv(streamId, &rest, 1, &got, kStreamLimitMs);
    return result;
}

int ask(SppConnection* connection, const std::string& sent, ExchangeOutcome& outcome)
{
    int streamId = -1;
    int result = connection->OpenStream(&streamId);
    if (result != SPP_OK)
        return result;
    const auto start = std::chrono::steady_clock::now();
    result = writeSizedBuffer(connection, streamId, sent);
    outcome.received = readSizedBuffer(connection, streamId);
    outcome.exchangeTime = std::chrono::steady_clock::now() - start;
    // Aborted, not closed gracefully: the whole answer is here, and a graceful
    // close waits for the acknowledgement of its end of stream, which the
    // answering side may never send when it drops the connection as soon as
    // it sees that end (a UDP link tells no close, so the wait would last
    // until the link is declared dead).
    (void)connection->CloseStream(streamId, true);
    return result;
}

} // namespace

std::string exchangePayload(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) & 0xFF);
    return bytes;
}

void serveOnce(DemoPeerProcessor& peer, std::string answerBytes, std::promise<ExchangeOutcome>& done)
{
    onFirstRendezVous(peer, std::move(answerBytes), done, answer);
}

void askOnce(DemoPeerProcessor& peer, std::string request, std::promise<ExchangeOutcome>& done)
{
    onFirstRendezVous(peer, std::move(request), done, ask);
}
