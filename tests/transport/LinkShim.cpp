/*
 * SendTo is where the faults take effect, under the same mutex as the setters and counters, so a
 * test can change faults or read counts while connection threads send. A datagram is counted
 * first, then offered to the rule, then to type drops and random loss, then possibly held back for
 * reordering. Otherwise it is sent for real, possibly twice, and any held datagram goes out right
 * after it. Waiting, receiving and buffer requests pass straight through to System().
 */
#include "LinkShim.h"

#include <arpa/inet.h>

#include "transport/SppUdpPacket.h"

namespace tpn_test {

void LinkShim::SetFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(_mutex);
    _faults = faults;
}

void LinkShim::DropType(int packetType, bool drop) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Masking with 0xff keeps the index inside the 256-entry arrays, so any type number maps onto
    // one of them.
    _dropped[packetType & 0xff] = drop;
}

void LinkShim::SetDropRule(DropRule rule) {
    std::lock_guard<std::mutex> lock(_mutex);
    _rule = std::move(rule);
}

int LinkShim::RuleDropCount() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _ruleDrops;
}

int LinkShim::SentCount(int packetType) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _sent[packetType & 0xff];
}

std::vector<int> LinkShim::DestinationPorts(int packetType) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _ports[packetType & 0xff];
}

bool LinkShim::Roll(int percent) {
    // A zero or negative percent returns false without drawing, so with a fixed seed the random
    // sequence advances only for faults that are enabled.
    return percent > 0 && static_cast<int>(_random() % 100) < percent;
}

int LinkShim::WaitReadable(int socket, int wakeFd, int timeoutMs) {
    return System().WaitReadable(socket, wakeFd, timeoutMs);
}

int LinkShim::ReceiveFrom(int socket, void* buffer, int capacity, sockaddr_in& from) {
    return System().ReceiveFrom(socket, buffer, capacity, from);
}

int LinkShim::RequestBuffers(int socket, int bytes) {
    return System().RequestBuffers(socket, bytes);
}

int LinkShim::SendTo(int socket, const void* data, int size, const sockaddr_in& to) {
    std::lock_guard<std::mutex> lock(_mutex);
    // The type is the third byte; a datagram of 2 bytes or fewer is counted under type 0.
    const int packetType = size > 2 ? static_cast<const unsigned char*>(data)[2] : 0;
    ++_sent[packetType];
    _ports[packetType].push_back(ntohs(to.sin_port));
    // The rule sees only datagrams with a full header; number is bytes 4 and 5 big-endian, so 0x01
    // 0x02 gives 258.
    if (_rule && size >= SPP_HEADER_SIZE) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        const Datagram datagram{bytes[2], bytes[3], (bytes[4] << 8) | bytes[5], bytes[6], bytes[7], size};
        if (_rule(datagram)) {
            ++_ruleDrops;
            // The full size is returned as if the datagram had been sent, so the sender cannot
            // tell it was dropped.
            return size;
        }
    }
    if (_dropped[packetType] || Roll(_faults.lossPercent))
        return size;
    // Only one datagram is held at a time. It goes out after the next datagram that reaches the
    // real send, which swaps their order. If no later datagram reaches the real send, it is never
    // sent.
    if (_held.empty() && Roll(_faults.reorderPercent)) {
        // Goes out after the next datagram.
        const auto* bytes = static_cast<const unsigned char*>(data);
        _held.assign(bytes, bytes + size);
        _heldSocket = socket;
        _heldTo = to;
        return size;
    }
    const int result = System().SendTo(socket, data, size, to);
    if (result >= 0 && Roll(_faults.duplicatePercent))
        (void)System().SendTo(socket, data, size, to);
    if (!_held.empty()) {
        (void)System().SendTo(_heldSocket, _held.data(), static_cast<int>(_held.size()), _heldTo);
        _held.clear();
    }
    return result;
}

} // namespace tpn_test
