/*
 * Implements the test helpers for the relay transport. A loopback TCP pair gives its _local end to
 * an SppTcpConnection, and the test drives the _remote end directly. On that end the test writes
 * hand-built frames with frameBytes, windowUpdateFrame and writeAll, and reads with readRawFrame
 * and readStreamBytes. Every socket read polls against a deadline, so a connection that goes
 * silent fails the test instead of hanging it. makeRelayPair and makeUdpPair build two connected
 * SppConnections whose ownership stays in the returned pair.
 */
#include "RelayFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "network/SocketUtils.h"
#include "transport/SppUdpConnection.h"

namespace tpn_test {

namespace {
// Every rendezvous in this file passes the same location, peer name and number, so both sides of a
// pair present matching values.
const std::string kLocation = "relay-location";
const std::string kPeerName = "relay-peer";
constexpr uint32_t kNumber = 0x7e1a;

// The port must already be in network byte order; callers pass 0 or htons(...), and the address is
// always 127.0.0.1.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = port;
    return address;
}

// Reads exactly `size` bytes or returns false on time-out, poll error, peer close (recv 0) or recv
// error; partial data stays in `bytes`.
bool readAll(int socket, unsigned char* bytes, size_t size, std::chrono::steady_clock::time_point deadline) {
    size_t got = 0;
    while (got < size) {
        // The remaining time is recomputed on each pass, so all polls together never outlast the
        // single deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{socket, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t n = recv(socket, bytes + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Keeps both connections alive as long as the pair, so the raw _a/_b pointers stay valid;
// ConnectionPair's virtual destructor lets the base unique_ptr free them.
struct OwnedPair : ConnectionPair {
    std::unique_ptr<SppConnection> _first;
    std::unique_ptr<SppConnection> _second;
};
} // namespace

TcpSocketPair::TcpSocketPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname then reads it back into `address` for
    // the connect below.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // On failure both ends stay -1, so the destructor closes nothing and later use of the sockets
    // fails in the test.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        close(listener);
        return;
    }
    _local = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(_local, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect on 127.0.0.1";
    // The connect has already completed the handshake against the backlog of 1, so accept returns
    // at once; the listener is not needed afterwards.
    _remote = accept(listener, nullptr, nullptr);
    close(listener);
}

TcpSocketPair::~TcpSocketPair() {
    if (_remote != -1)
        close(_remote);
    // _local belongs to the connection that took it over.
}

// The condition is checked before the clock, so an already true condition succeeds even with a
// timeout of 0.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The header is encoded first into FRAME_HEADER_SIZE bytes with the payload size, then the payload
// is appended unchanged; an empty payload gives a header-only frame.
Bytes frameBytes(uint8_t frameType, uint8_t flags, int streamId, const Bytes& payload) {
    Bytes bytes(FRAME_HEADER_SIZE);
    TpnFrameHeader::Make(frameType, flags, streamId, static_cast<int>(payload.size())).Encode(bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes windowUpdateFrame(const std::vector<std::pair<int, uint32_t>>& credits) {
    Bytes payload;
    for (const auto& [streamId, increment] : credits) {
        const TpnFrameWindowUpdateEntry entry = TpnFrameWindowUpdateEntry::Make(streamId, increment);
        // The entry's in-memory bytes are copied as they are; the frame tests check that the
        // struct is exactly the 6-byte wire layout with a big-endian increment.
        const auto* raw = reinterpret_cast<const unsigned char*>(&entry);
        payload.insert(payload.end(), raw, raw + sizeof entry);
    }
    return frameBytes(FRAME_TYPE_WINDOW_UPDATE, 0, 0, payload);
}

// Recv may hand back fewer bytes than asked for, so it is called repeatedly. On failure the vector
// is cut to what arrived, so a comparison with the expected data fails instead of waiting again.
Bytes receiveBytes(SppConnection& connection, int streamId, size_t size) {
    Bytes bytes(size);
    size_t got = 0;
    while (got < size) {
        int received = 0;
        const int result =
            connection.Recv(streamId, bytes.data() + got, static_cast<int>(size - got), &received, 5000);
        if (result != SPP_OK) {
            ADD_FAILURE() << "Recv failed with " << result << " after " << got << " bytes";
            break;
        }
        got += static_cast<size_t>(received);
    }
    bytes.resize(got);
    return bytes;
}

// The same seed always gives the same bytes, so a test can rebuild its expected data, as in
// patternBytes(60) used twice; only the low 8 bits of each draw are kept.
Bytes patternBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

void writeAll(int socket, const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE
        // in the test process. A failed ASSERT returns only from writeAll.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "raw peer cannot write";
        sent += static_cast<size_t>(n);
    }
}

bool peerSeesTheEnd(int socket) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    unsigned char scratch[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket, POLLIN, 0};
        // A readable socket whose recv gives 0 or less has reached end-of-stream or error. A
        // positive recv only drains pending data, and the loop goes on in 100 ms slices.
        if (poll(&entry, 1, 100) > 0 && recv(socket, scratch, sizeof scratch, 0) <= 0)
            return true;
    }
    return false;
}

bool readRawFrame(int socket, RawFrame& frame, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned char header[FRAME_HEADER_SIZE];
    // Header and payload share one deadline, so timeoutMs bounds the whole frame.
    if (!readAll(socket, header, sizeof header, deadline))
        return false;
    frame._header = TpnFrameHeader::Decode(header);
    // An invalid header returns false before any payload is read, so the stream is left
    // unsynchronised after that.
    if (!frame._header.IsValid())
        return false;
    frame._payload.resize(static_cast<size_t>(frame._header.GetPayloadSize()));
    return readAll(socket, frame._payload.data(), frame._payload.size(), deadline);
}

Bytes readStreamBytes(int socket, int streamId, size_t size, std::vector<RawFrame>* frames) {
    Bytes bytes;
    RawFrame frame;
    // Each frame gets its own 5 s limit. The loop stops on the first failed read, or once `size`
    // is reached; a last frame that overshoots still adds all of its bytes.
    while (bytes.size() < size && readRawFrame(socket, frame, 5000)) {
        // Credit frames the connection sends for its own receive side are neither counted nor
        // added to `frames`.
        if (frame._header._frameType == FRAME_TYPE_WINDOW_UPDATE)
            continue;
        EXPECT_EQ(frame._header._frameType, FRAME_TYPE_DATA);
        EXPECT_EQ(frame._header._streamId, streamId);
        bytes.insert(bytes.end(), frame._payload.begin(), frame._payload.end());
        if (frames != nullptr)
            frames->push_back(frame);
    }
    return bytes;
}

std::shared_future<int> BackgroundCalls::Start(std::function<int()> call) {
    // A copy stays in _calls. The state made by std::async blocks in its last destructor until the
    // call returns, so the fixture waits for every call when the fixture is destroyed.
    _calls.push_back(std::async(std::launch::async, std::move(call)).share());
    return _calls.back();
}

void RawRelayTest::SetUp() {
    sockaddr_in relay = loopback(htons(4000));
    // The connection takes over _pair._local, and _remote becomes the relayed peer that the test
    // drives; the rendezvous may take up to 15 s.
    ASSERT_EQ(_connection.RdVWithPeer(_pair._local, relay, CONNECT_TO_TURNSERVER, kLocation, kPeerName, kNumber, 15000),
              SPP_OK);
    _peer = _pair._remote;
}

void RawRelayTest::PeerOpensStream(int streamId, const Bytes& payload) {
    // The frame carries FRAME_FLAG_OPEN_STREAM. Because the announced id must equal streamId, each
    // stream has to be announced before the next is opened.
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, FRAME_FLAG_OPEN_STREAM, streamId, payload));
    int announced = -1;
    ASSERT_EQ(_connection.WaitForNewStream(&announced, 5000), SPP_OK);
    ASSERT_EQ(announced, streamId);
}

// Gives both ends of one TCP connection an SppTcpConnection, so they exchange frames directly. The
// checks use EXPECT because ASSERT cannot return from a function with a result.
std::unique_ptr<ConnectionPair> makeRelayPair() {
    auto pair = std::make_unique<OwnedPair>();
    TcpSocketPair sockets;
    sockaddr_in relay = loopback(htons(4000));
    auto first = std::make_unique<SppTcpConnection>();
    auto second = std::make_unique<SppTcpConnection>();
    EXPECT_EQ(first->RdVWithPeer(sockets._local, relay, CONNECT_TO_TURNSERVER, kLocation, kPeerName, kNumber, 15000),
              SPP_OK);
    EXPECT_EQ(second->RdVWithPeer(sockets._remote, relay, CONNECT_TO_TURNSERVER, kLocation, kPeerName, kNumber, 15000),
              SPP_OK);
    // The second connection now holds this socket, so -1 stops TcpSocketPair's destructor from
    // closing it.
    sockets._remote = -1;
    pair->_first = std::move(first);
    pair->_second = std::move(second);
    pair->_a = pair->_first.get();
    pair->_b = pair->_second.get();
    return pair;
}

std::unique_ptr<ConnectionPair> makeUdpPair() {
    auto pair = std::make_unique<OwnedPair>();
    int sockets[2] = {-1, -1};
    sockaddr_in addresses[2];
    for (int i = 0; i < 2; ++i) {
        createBoundSocket(addresses[i], sockets[i], IPPROTO_UDP, htonl(INADDR_LOOPBACK));
        addresses[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    auto first = std::make_unique<SppUdpConnection>();
    auto second = std::make_unique<SppUdpConnection>();
    sockaddr_in toSecond = addresses[1];
    sockaddr_in toFirst = addresses[0];
    // Each rendezvous waits for the other side, so the first runs on another thread while the
    // second runs here. The lambda captures locals by reference, which is why get() is called
    // before they go out of scope.
    auto connecting = std::async(std::launch::async, [&] {
        return first->RdVWithPeer(sockets[0], toSecond, CONNECT_DIRECT, kLocation, kPeerName, kNumber, 10000);
    });
    const int secondResult =
        second->RdVWithPeer(sockets[1], toFirst, CONNECT_DIRECT, kLocation, kPeerName, kNumber, 10000);
    const int firstResult = connecting.get();
    EXPECT_EQ(firstResult, SPP_OK);
    EXPECT_EQ(secondResult, SPP_OK);
    // Only sockets of sides whose rendezvous failed are closed here; the others stay open for
    // their connections.
    for (int i = 0; i < 2; ++i)
        if ((i == 0 ? firstResult : secondResult) != SPP_OK)
            close(sockets[i]);
    pair->_first = std::move(first);
    pair->_second = std::move(second);
    pair->_a = pair->_first.get();
    pair->_b = pair->_second.get();
    return pair;
}

} // namespace tpn_test
