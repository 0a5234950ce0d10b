#include "SizedBufferExchange.h"

#include "transport/SppTypes.h"
#include "transport/SppUtils.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kStreamLimitMs = 10000;
// How long the answering side keeps the link after the asker's end of
// stream: the asker's graceful close waits for that end's acknowledgement,
// and should it be lost, the end is sent again after half a second or more.
constexpr auto kLinger = std::chrono::milliseconds(2500);

using Exchange = int (*)(SppConnection*, const std::string& sent, ExchangeOutcome&);

// Reads one sized buffer into `bytes`; the Spp result.
int readSizedBuffer(SppConnection* connection, int streamId, std::string& bytes)
{
    unsigned char* buffer = nullptr;
    int length = 0;
    const int result = SppUtils::AllocAndReadSizedBuffer(connection, streamId, &buffer, &length, kStreamLimitMs);
    if (result != SPP_OK)
        return result;
    bytes.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    delete[] buffer;
    return SPP_OK;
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
    result = readSizedBuffer(connection, streamId, outcome.received);
    if (result != SPP_OK)
        return result;
    result = writeSizedBuffer(connection, streamId, sent);
    outcome.exchangeTime = std::chrono::steady_clock::now() - start;
    if (result != SPP_OK)
        return result;
    // The asking side ends the stream gracefully once it has the whole
    // answer: its end of stream is the sign that everything arrived.
    char rest;
    int got = 0;
    result = connection->Recv(streamId, &rest, 1, &got, kStreamLimitMs);
    if (result != SPP_EOS)
        return result == SPP_OK ? SPP_ERROR_BAD_FRAME : result;
    // Over UDP our acknowledgement of that end may be lost: stay a little,
    // so that its resends are acknowledged and the asker's close returns.
    if (outcome.transportType == Spp::UDP_TRANSPORT)
        std::this_thread::sleep_for(kLinger);
    return SPP_OK;
}

int ask(SppConnection* connection, const std::string& sent, ExchangeOutcome& outcome)
{
    int streamId = -1;
    int result = connection->OpenStream(&streamId);
    if (result != SPP_OK)
        return result;
    const auto start = std::chrono::steady_clock::now();
    result = writeSizedBuffer(connection, streamId, sent);
    if (result == SPP_OK)
        result = readSizedBuffer(connection, streamId, outcome.received);
    outcome.exchangeTime = std::chrono::steady_clock::now() - start;
    if (result != SPP_OK)
        return result;
    // Closed gracefully: the call returns once the answering side has
    // acknowledged the end (resent while it is lost), and that side ends
    // its part when it sees the end. An abort would be sent once only,
    // as this side closes the connection right after.
    return connection->CloseStream(streamId, false);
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
