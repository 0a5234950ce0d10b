/*
 * Implements the test STUN server. The constructor binds four UDP sockets (two addresses times two
 * shared ports) and, if all of them bind, starts a thread that polls them and answers each Binding
 * Request. Answer parses the datagram, counts it and copies the current Behaviour under the mutex;
 * it then either drops the request or replies from the socket the request's change flags pick.
 * SetBehaviour may be called from the test thread at any time. The destructor raises _stop and
 * joins the thread before closing the sockets, so the thread is done with them before they close.
 */
#include "nat/StunResponder.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nat/Ipv4SocketAddress.h"
#include "nat/StunCodec.h"

namespace tpn_test {

namespace {

constexpr uint16_t kBindingResponse = 0x0101;
// Indexed by address index, matching the socket layout address * 2 + port.
constexpr uint32_t kAddresses[2] = {StunResponder::kAddress1, StunResponder::kAddress2};

// Returns the bound descriptor and writes the port actually bound, which is the system's choice
// when port is 0. On failure it closes any half-made socket, returns -1 and leaves *bound
// unwritten.
int bindSocket(uint32_t address, uint16_t port, uint16_t* bound)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = ipv4SocketAddress(address, port);
    socklen_t length = sizeof(local);
    if (s == -1 || bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (s != -1)
            close(s);
        return -1;
    }
    *bound = ntohs(local.sin_port);
    return s;
}

StunAtrAddress4 attributeAddress(uint32_t address, uint16_t port)
{
    return StunAtrAddress4{0, kStunFamilyIPv4, StunAddress4{port, address}};
}

} // namespace

StunResponder::StunResponder()
{
    // The thread starts only when every socket bound; otherwise _listening stays false for
    // IsListening to report.
    _listening = OpenSockets();
    if (_listening)
        _thread = std::thread([this] { Serve(); });
}

StunResponder::~StunResponder()
{
    // Serve reads _stop after at most one 20 ms poll timeout, so join returns soon. The sockets
    // are closed after the join because the thread still polls them until then.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    for (int s : _sockets) {
        if (s != -1)
            close(s);
    }
}

// The same two ports on both addresses: let the system pick a port on the
// first address and take it on the second, a bounded number of times.
bool StunResponder::OpenSockets()
{
    // Port index 0, then 1; each must end with both addresses bound, or the whole open fails.
    for (int portIndex = 0; portIndex < 2; ++portIndex) {
        // Retries while the second-address socket for this port index is unset, up to 20 times. A
        // port the system picks on the first address may already be taken on the second, so a
        // clash frees the first socket and tries a fresh port.
        for (int attempt = 0; attempt < 20 && _sockets[2 + portIndex] == -1; ++attempt) {
            uint16_t port = 0;
            const int first = bindSocket(kAddresses[0], 0, &port);
            // A failure on the first address is not a port clash, so the open fails without
            // retrying.
            if (first == -1)
                return false;
            uint16_t same = 0;
            const int second = bindSocket(kAddresses[1], port, &same);
            if (second == -1) {
                close(first);
                continue;
            }
            _sockets[portIndex] = first;
            _sockets[2 + portIndex] = second;
            _ports[portIndex] = port;
        }
        // After 20 clashes this port index gives up; sockets bound earlier stay in _sockets for
        // the destructor to close.
        if (_sockets[2 + portIndex] == -1)
            return false;
    }
    return true;
}

void StunResponder::SetBehaviour(const Behaviour& behaviour)
{
    // The mutex keeps Answer from copying a half-written Behaviour.
    std::lock_guard<std::mutex> lock(_mutex);
    _behaviour = behaviour;
}

void StunResponder::Serve()
{
    // Entries follow the _sockets order, so the index passed to Answer is also the socket index.
    std::array<pollfd, 4> waiting{};
    for (size_t i = 0; i < waiting.size(); ++i)
        waiting[i] = pollfd{_sockets[i], POLLIN, 0};
    while (!_stop) {
        // The 20 ms timeout bounds how long a stop waits; a timeout or an error just loops back to
        // check _stop.
        if (poll(waiting.data(), waiting.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents & POLLIN)
                Answer(static_cast<int>(i));
        }
    }
}

void StunResponder::Answer(int socketIndex)
{
    unsigned char buffer[2048];
    sockaddr_in source{};
    socklen_t sourceLength = sizeof(source);
    // MSG_DONTWAIT keeps the serving thread from blocking if the socket has nothing to read after
    // all.
    const ssize_t count = recvfrom(_sockets[socketIndex], buffer, sizeof(buffer), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&source), &sourceLength);
    StunMessage request;
    // Empty reads and datagrams that do not parse are dropped before counting, so RequestCount
    // counts parsed requests only.
    if (count <= 0 || !stunParseMessage(buffer, static_cast<int>(count), request))
        return;
    ++_requests;

    Behaviour behaviour;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Copied once, so this answer follows one consistent behaviour even if the test changes it
        // meanwhile.
        behaviour = _behaviour;
    }
    // For example, socket index 3 is address index 1 and port index 1.
    const int addressIndex = socketIndex / 2;
    const int portIndex = socketIndex % 2;
    const bool changeIp = request.changeRequest.value & kStunChangeIpFlag;
    const bool changePort = request.changeRequest.value & kStunChangePortFlag;
    // Each switch drops the request silently, after it has already been counted.
    if (!behaviour.answer || (portIndex == 1 && !behaviour.answerOnPort2) || (changeIp && !behaviour.honourChangeIp)
        || (changePort && !behaviour.honourChangePort))
        return;

    // The reply leaves from the other address or port when the flags ask for it; a request on
    // socket 0 with both flags set is answered from socket 3.
    const int replyAddress = changeIp ? 1 - addressIndex : addressIndex;
    const int replyPort = changePort ? 1 - portIndex : portIndex;
    StunMessage answer{};
    answer.msgHdr.msgType = kBindingResponse;
    memcpy(answer.msgHdr.id, request.msgHdr.id, sizeof(answer.msgHdr.id));
    answer.hasMappedAddress = true;
    // MappedAddress is the source seen here, or behaviour.mappedAddress when it is non-zero, to
    // pose as a NAT; the port is the source port either way.
    answer.mappedAddress = attributeAddress(
        behaviour.mappedAddress ? behaviour.mappedAddress : ntohl(source.sin_addr.s_addr), ntohs(source.sin_port));
    answer.hasSourceAddress = true;
    // SourceAddress names the socket the reply leaves from. ChangedAddress names the opposite
    // address and port of the receiving socket, whatever the flags.
    answer.sourceAddress = attributeAddress(kAddresses[replyAddress], _ports[replyPort]);
    answer.hasChangedAddress = true;
    answer.changedAddress = attributeAddress(kAddresses[1 - addressIndex], _ports[1 - portIndex]);
    unsigned char encoded[512];
    const int length = stunEncodeMessage(answer, encoded, sizeof(encoded), "");

    const int reply = _sockets[replyAddress * 2 + replyPort];
    if (behaviour.garbageFirst) {
        // Sent from the same socket to the same source just before the real reply, which the
        // client must still wait for.
        const unsigned char garbage[] = {0x01, 0x01, 0x00, 0x40, 0xde, 0xad};
        sendto(reply, garbage, sizeof(garbage), 0, reinterpret_cast<sockaddr*>(&source), sourceLength);
    }
    // copies above 1 sends duplicates; 0 sends nothing even though the request was counted.
    for (int i = 0; i < behaviour.copies; ++i)
        sendto(reply, encoded, length, 0, reinterpret_cast<sockaddr*>(&source), sourceLength);
}

} // namespace tpn_test
