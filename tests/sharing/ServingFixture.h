// What the serving-side tests share: the library fixture's home, music
// folder and database, a process-wide event sink, and two Spp UDP
// connections on loopback: the buddy's end, which the test drives, and the
// serving end, which a ServerConnectionProcessor takes over.
#pragma once

#include "ConnectionFixture.h"
#include "ScanFixture.h"
#include "engine/ClientEventSink.h"
#include "messages/TpnXml.h"
#include "transport/SppManager.h"
#include "transport/SppUdpConnection.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sharing_test {

// Polls `condition` every 20 ms for up to `limitMs`.
bool eventually(const std::function<bool()>& condition, int limitMs = 10000);

// A 32-byte key whose bytes all differ.
std::vector<unsigned char> testKey(unsigned char seed);

class ServingTest : public library_test::ScanTest {
protected:
    ServingTest();
    ~ServingTest() override;

    // Connects the buddy's end to the serving end.
    void Connect();
    // Sends `message` encrypted with `key` as one sized buffer on the stream.
    void SendRequest(int streamId, const TpnXml& message, const std::vector<unsigned char>& key);
    // Reads one sized buffer and decrypts it as T; null when it is not one.
    template <class T>
    std::unique_ptr<T> ReadAnswer(int streamId, const std::vector<unsigned char>& key);

    SppManager _manager;
    ClientEventSink _sink;
    tpn_test::LoopbackSocket _buddySocket;
    tpn_test::LoopbackSocket _servingSocket;
    std::unique_ptr<SppUdpConnection> _buddy = std::make_unique<SppUdpConnection>();
    std::unique_ptr<SppUdpConnection> _serving = std::make_unique<SppUdpConnection>();
    std::vector<unsigned char> _key = testKey(7);
};

std::unique_ptr<unsigned char[]> readSizedBuffer(SppConnection& connection, int streamId, int& length);

template <class T>
std::unique_ptr<T> ServingTest::ReadAnswer(int streamId, const std::vector<unsigned char>& key)
{
    int length = 0;
    std::unique_ptr<unsigned char[]> bytes = readSizedBuffer(*_buddy, streamId, length);
    T* parsed = nullptr;
    if (!bytes || !TpnXml::DecryptAndParseFromBuffer(bytes.get(), static_cast<uint32_t>(length), key.data(), &parsed))
        return nullptr;
    return std::unique_ptr<T>(parsed);
}

} // namespace sharing_test
