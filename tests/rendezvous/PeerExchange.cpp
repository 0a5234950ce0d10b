/*
 * Runs what two peers do once a rendezvous is agreed. `onFirstRendezVous` installs a handler that
 * connects over the chosen transport, runs the answering or asking side, closes the connection and
 * fulfils the promise, all for the first rendezvous only. The asker opens a stream, sends its
 * request buffer and reads the answer before closing the stream. The answerer waits for that
 * stream, reads the request, sends its answer and then waits for the close. Both directions use
 * SppUtils sized buffers with a 10-second limit.
 */
#include "PeerExchange.h"

#include "transport/SppTypes.h"
#include "transport/SppUtils.h"

#include <memory>

namespace rendezvous_test {

namespace {

constexpr int kStreamLimitMs = 10000;

// Any failure gives an empty string, which a test sees as a wrong `received` value rather than as
// a result code. The helper allocates the buffer with `new[]`, so it is freed with `delete[]`.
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

// Runs `exchange` on the connection made from the first rendezvous only.
void onFirstRendezVous(TestPeerProcessor& peer, std::promise<ExchangeOutcome>& done,
                       int (*exchange)(SppConnection*, ExchangeOutcome&))
{
    // The flag lives in a shared_ptr because the lambda is copied into `onRendezVous`.
    // `exchange(true)` returns the old value, so only the first call goes on and the promise is
    // set only once.
    auto once = std::make_shared<std::atomic<bool>>(false);
    peer.onRendezVous = [once, &done, exchange](std::unique_ptr<PeerRendezVous> rendezVous) {
        if (once->exchange(true))
            return;
        ExchangeOutcome outcome;
        outcome.transportType = rendezVous->GetTransportType();
        outcome.traversalBehavior = rendezVous->GetTraversalBehavior();
        SppConnection* made = nullptr;
        outcome.result = rendezVous->ConnectToPeer(&made);
        // Ownership is taken even when `ConnectToPeer` fails, and `made` may stay null, which the
        // check below handles.
        std::unique_ptr<SppConnection> connection(made);
        if (outcome.result == SPP_OK)
            outcome.result = exchange(connection.get(), outcome);
        if (connection)
            (void)connection->CloseConnection(true);
        done.set_value(outcome);
    };
}

int answer(SppConnection* connection, ExchangeOutcome& outcome)
{
    int streamId = -1;
    int result = connection->WaitForNewStream(&streamId, kStreamLimitMs);
    if (result != SPP_OK)
        return result;
    outcome.received = readSizedBuffer(connection, streamId);
    result = writeSizedBuffer(connection, streamId, exchangePayload(kAnswerSize, 2));
    // The asking side closes the stream once it has the answer.
    char rest;
    int got = 0;
    (void)connection->Recv(streamId, &rest, 1, &got, kStreamLimitMs);
    return result;
}

int ask(SppConnection* connection, ExchangeOutcome& outcome)
{
    int streamId = -1;
    int result = connection->OpenStream(&streamId);
    if (result != SPP_OK)
        return result;
    result = writeSizedBuffer(connection, streamId, exchangePayload(kRequestSize, 1));
    // The answer is read even if the write failed, but `result` still reports the write.
    outcome.received = readSizedBuffer(connection, streamId);
    (void)connection->CloseStream(streamId, false);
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

void serveOnce(TestPeerProcessor& peer, std::promise<ExchangeOutcome>& done)
{
    onFirstRendezVous(peer, done, answer);
}

void askOnce(TestPeerProcessor& peer, std::promise<ExchangeOutcome>& done)
{
    onFirstRendezVous(peer, done, ask);
}

} // namespace rendezvous_test
