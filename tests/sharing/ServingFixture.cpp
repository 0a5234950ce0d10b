/*
 * Shared steps of the serving-side tests: polling for a condition, 32-byte keys made from a seed,
 * a simultaneous rendezvous of the buddy and serving connections over their loopback sockets, and
 * encrypted, sized request framing on the buddy's end. The fixture points TheClientEventSink at
 * its own sink for its whole lifetime and clears it on destruction.
 */
#include "ServingFixture.h"

#include "transport/SppUtils.h"

#include <chrono>
#include <future>
#include <thread>

namespace sharing_test {

bool eventually(const std::function<bool()>& condition, int limitMs)
{
    // Checks about every 20 ms: with limitMs 50 the condition is tried at 0, 20 and 40 ms, then
    // once more after the loop at about 60 ms.
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

std::vector<unsigned char> testKey(unsigned char seed)
{
    std::vector<unsigned char> key(32);
    // Byte i is seed*31 + i*7 + 1 modulo 256, and the i*7 term keeps all 32 bytes distinct; seed 7
    // gives 218, 225, 232 and so on.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
    return key;
}

ServingTest::ServingTest()
{
    TheClientEventSink = &_sink;
}

ServingTest::~ServingTest()
{
    TheClientEventSink = nullptr;
}

void ServingTest::Connect()
{
    sockaddr_in toServing = _servingSocket._address;
    sockaddr_in toBuddy = _buddySocket._address;
    // The buddy's rendezvous runs on another thread so that both ends rendezvous at once, each
    // aimed at the other's loopback address.
    auto buddy = std::async(std::launch::async, [&] {
        return _buddy->RdVWithPeer(_buddySocket._socket, toServing, CONNECT_DIRECT, tpn_test::kLocation,
                                   tpn_test::kPeerName, tpn_test::kRdvNumber, 15000);
    });
    const int serving = _serving->RdVWithPeer(_servingSocket._socket, toBuddy, CONNECT_DIRECT, tpn_test::kLocation,
                                              tpn_test::kPeerName, tpn_test::kRdvNumber, 15000);
    ASSERT_EQ(buddy.get(), SPP_OK);
    ASSERT_EQ(serving, SPP_OK);
    _buddySocket.Release();
    _servingSocket.Release();
}

void ServingTest::SendRequest(int streamId, const TpnXml& message, const std::vector<unsigned char>& key)
{
    XmlBuffer buffer;
    ASSERT_TRUE(TpnXml::SerializeAndEncryptToBuffer(message, key.data(), buffer));
    // Takes ownership of the encrypted buffer so it is freed even when the next assertion returns
    // early.
    std::unique_ptr<unsigned char[]> owned(buffer.data);
    ASSERT_EQ(SppUtils::WriteSizedBuffer(_buddy.get(), streamId, buffer.data, buffer.size), 0);
}

std::unique_ptr<unsigned char[]> readSizedBuffer(SppConnection& connection, int streamId, int& length)
{
    unsigned char* bytes = nullptr;
    length = 0;
    if (SppUtils::AllocAndReadSizedBuffer(&connection, streamId, &bytes, &length, 10000) != 0)
        return nullptr;
    return std::unique_ptr<unsigned char[]>(bytes);
}

} // namespace sharing_test
