// A small STUN server for the tests, built on the project's own codec.
//
// Listens on 127.0.0.1 and 127.0.0.2, each on two ports, and answers
// Binding Requests from the socket the CHANGE-REQUEST asks for, with the
// request's source as MappedAddress. Behaviours a real server will not show
// (silence, garbage, duplicates, a pretended NAT) are switched on per test.
// Serves on its own thread until destroyed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "nat/StunMessage.h"

namespace tpn_test {

class StunResponder {
public:
    static constexpr uint32_t kAddress1 = 0x7F000001; // 127.0.0.1
    static constexpr uint32_t kAddress2 = 0x7F000002; // 127.0.0.2

    struct Behaviour {
        bool answer = true;           // false: stays silent
        bool answerOnPort2 = true;    // false: requests to the second port go unanswered
        bool honourChangeIp = true;   // false: drops requests that ask for another address
        bool honourChangePort = true; // false: drops requests that ask for another port
        int copies = 1;               // answers sent per request
        bool garbageFirst = false;    // sends a datagram that does not parse before each answer
        uint32_t mappedAddress = 0;   // non-zero: reported instead of the request's source address
    };

    StunResponder();
    ~StunResponder();
    StunResponder(const StunResponder&) = delete;
    StunResponder& operator=(const StunResponder&) = delete;

    bool IsListening() const { return _listening; }
    uint16_t Port1() const { return _ports[0]; }
    uint16_t Port2() const { return _ports[1]; }
    void SetBehaviour(const Behaviour& behaviour);
    int RequestCount() const { return _requests; }

private:
    void Serve();
    void Answer(int socketIndex);
    bool OpenSockets();

    // Sockets by [address index * 2 + port index].
    std::array<int, 4> _sockets{-1, -1, -1, -1};
    std::array<uint16_t, 2> _ports{};
    bool _listening = false;
    std::mutex _mutex;
    Behaviour _behaviour;
    std::atomic<int> _requests{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace tpn_test
