// A datagram link for connection tests: the operating system's sockets with
// faults injected on the sending side (loss, duplication, reordering,
// dropping every packet of chosen types, and dropping exactly the datagrams a
// rule picks), and a count of what was sent by packet type. Deterministic for
// a given seed.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "transport/SppDatagramSocket.h"

namespace tpn_test {

class LinkShim : public SppDatagramSocket {
public:
    struct Faults {
        int lossPercent = 0;
        int duplicatePercent = 0;
        int reorderPercent = 0;
    };

    // The header fields of one datagram handed to the link.
    struct Datagram {
        int type;
        int flags;
        int number;
        int streamId;
        int counter;
        int size;
    };
    // True drops the datagram. Runs under the link's lock.
    using DropRule = std::function<bool(const Datagram&)>;

    explicit LinkShim(unsigned seed = 1) : _random(seed) {}

    void SetFaults(const Faults& faults);
    // Drops every datagram of `packetType` while `drop` is set.
    void DropType(int packetType, bool drop);
    // Replaces the rule (an empty one drops nothing).
    void SetDropRule(DropRule rule);
    // Datagrams the rule dropped.
    int RuleDropCount();
    // Datagrams of `packetType` handed to the link (dropped ones included).
    int SentCount(int packetType);
    // Destination ports of those datagrams, in order.
    std::vector<int> DestinationPorts(int packetType);

    int WaitReadable(int socket, int wakeFd, int timeoutMs) override;
    int ReceiveFrom(int socket, void* buffer, int capacity, sockaddr_in& from) override;
    int SendTo(int socket, const void* data, int size, const sockaddr_in& to) override;
    int RequestBuffers(int socket, int bytes) override;

private:
    bool Roll(int percent);

    std::mutex _mutex;
    std::mt19937 _random;
    Faults _faults;
    DropRule _rule;
    int _ruleDrops = 0;
    std::array<bool, 256> _dropped{};
    std::array<int, 256> _sent{};
    std::array<std::vector<int>, 256> _ports;
    std::vector<unsigned char> _held;
    int _heldSocket = -1;
    sockaddr_in _heldTo{};
};

} // namespace tpn_test
