// Bulk throughput and time to first byte of Spp over UDP on loopback, one
// stream and 8 parallel streams, beside kernel TCP measured in the same run.
//
//   spp_loopback_bench [megabytes per run, default 16] [first-byte rounds, default 20]
//
// Prints one line per measurement and the ratio Spp / TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "transport/SppManager.h"
#include "transport/SppUdpConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChunk = 32768;
constexpr int kParallel = 8;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------- Spp

struct SppPair {
    std::unique_ptr<SppUdpConnection> a = std::make_unique<SppUdpConnection>();
    std::unique_ptr<SppUdpConnection> b = std::make_unique<SppUdpConnection>();

    bool Connect() {
        int socketA = -1;
        int socketB = -1;
        sockaddr_in addressA{};
        sockaddr_in addressB{};
        if (!createBoundSocket(addressA, socketA, IPPROTO_UDP, htonl(INADDR_LOOPBACK)) ||
            !createBoundSocket(addressB, socketB, IPPROTO_UDP, htonl(INADDR_LOOPBACK)))
            return false;
        addressA.sin_addr.s_addr = addressB.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto first = std::async(std::launch::async, [&] {
            return a->RdVWithPeer(socketA, addressB, CONNECT_DIRECT, "bench", "bench", 1, 15000);
        });
        const int second = b->RdVWithPeer(socketB, addressA, CONNECT_DIRECT, "bench", "bench", 1, 15000);
        return first.get() == SPP_OK && second == SPP_OK;
    }
};

bool sppSend(SppConnection& connection, int streamId, long bytes) {
    std::vector<char> chunk(kChunk, 'b');
    for (long sent = 0; sent < bytes; sent += kChunk) {
        if (connection.Send(streamId, chunk.data(), static_cast<int>(std::min<long>(kChunk, bytes - sent))) != SPP_OK)
            return false;
    }
    return true;
}

bool sppReceive(SppConnection& connection, int streamId, long bytes) {
    std::vector<char> buffer(65536);
    for (long got = 0; got < bytes;) {
        int received = 0;
        if (connection.Recv(streamId, buffer.data(), static_cast<int>(buffer.size()), &received, 30000) != SPP_OK)
            return false;
        got += received;
    }
    return true;
}

// Seconds to move `bytes` from a to b over `streams` parallel streams.
double sppBulk(SppPair& pair, long bytes, int streams) {
    const auto start = Clock::now();
    std::vector<std::future<bool>> work;
    std::vector<int> ids;
    for (int i = 0; i < streams; ++i) {
        int id = -1;
        if (pair.a->OpenStream(&id) != SPP_OK)
            return -1;
        ids.push_back(id);
        work.push_back(std::async(std::launch::async, [&, id] { return sppSend(*pair.a, id, bytes / streams); }));
        int announced = -1;
        if (pair.b->WaitForNewStream(&announced, 10000) != SPP_OK)
            return -1;
        work.push_back(
            std::async(std::launch::async, [&, announced] { return sppReceive(*pair.b, announced, bytes / streams); }));
    }
    bool ok = true;
    for (auto& w : work)
        ok = w.get() && ok;
    const double seconds = secondsSince(start);
    for (int id : ids)
        (void)pair.a->CloseStream(id, true);
    return ok ? seconds : -1;
}

// Seconds from opening `streams` streams until the peer has the first byte
// of every one.
double sppFirstByte(SppPair& pair, int streams) {
    const auto start = Clock::now();
    std::vector<int> ids;
    for (int i = 0; i < streams; ++i) {
        int id = -1;
        if (pair.a->OpenStream(&id) != SPP_OK || pair.a->Send(id, "x", 1) != SPP_OK)
            return -1;
        ids.push_back(id);
    }
    for (int i = 0; i < streams; ++i) {
        int announced = -1;
        char byte = 0;
        int received = 0;
        if (pair.b->WaitForNewStream(&announced, 10000) != SPP_OK ||
            pair.b->Recv(announced, &byte, 1, &received, 10000) != SPP_OK)
            return -1;
    }
    const double seconds = secondsSince(start);
    for (int id : ids)
        (void)pair.a->CloseStream(id, true); // frees the id for later rounds
    return seconds;
}

// ---------------------------------------------------------------- TCP

struct TcpListener {
    int socket = -1;
    sockaddr_in address{};
    TcpListener() {
        createBoundSocket(address, socket, IPPROTO_TCP, htonl(INADDR_LOOPBACK));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listen(socket, 64);
    }
    ~TcpListener() { close(socket); }
};

int tcpConnect(const sockaddr_in& to) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool tcpSend(int s, long bytes) {
    std::vector<char> chunk(kChunk, 't');
    for (long sent = 0; sent < bytes;) {
        const ssize_t n = send(s, chunk.data(), std::min<long>(kChunk, bytes - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool tcpReceive(int s, long bytes) {
    std::vector<char> buffer(65536);
    for (long got = 0; got < bytes;) {
        const ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

double tcpBulk(TcpListener& listener, long bytes, int streams) {
    const auto start = Clock::now();
    std::vector<std::future<bool>> work;
    std::vector<int> sockets;
    for (int i = 0; i < streams; ++i) {
        const int client = tcpConnect(listener.address);
        const int server = accept(listener.socket, nullptr, nullptr);
        sockets.push_back(client);
        sockets.push_back(server);
        work.push_back(std::async(std::launch::async, [=] { return tcpSend(client, bytes / streams); }));
        work.push_back(std::async(std::launch::async, [=] { return tcpReceive(server, bytes / streams); }));
    }
    bool ok = true;
    for (auto& w : work)
        ok = w.get() && ok;
    const double seconds = secondsSince(start);
    for (int s : sockets)
        close(s);
    return ok ? seconds : -1;
}

double tcpFirstByte(TcpListener& listener, int streams) {
    const auto start = Clock::now();
    std::vector<int> sockets;
    bool ok = true;
    for (int i = 0; i < streams; ++i) {
        const int client = tcpConnect(listener.address);
        ok = ok && client >= 0 && send(client, "x", 1, MSG_NOSIGNAL) == 1;
        sockets.push_back(client);
    }
    for (int i = 0; i < streams; ++i) {
        const int server = accept(listener.socket, nullptr, nullptr);
        char byte = 0;
        ok = ok && recv(server, &byte, 1, 0) == 1;
        sockets.push_back(server);
    }
    const double seconds = secondsSince(start);
    for (int s : sockets)
        close(s);
    return ok ? seconds : -1;
}

// ---------------------------------------------------------------- report

double average(int rounds, const std::function<double()>& measure) {
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        const double seconds = measure();
        if (seconds < 0)
            return -1;
        total += seconds;
    }
    return total / rounds;
}

void reportBulk(const char* name, long bytes, double spp, double tcp) {
    const double mb = bytes / 1048576.0;
    std::printf("%-28s spp %9.1f MB/s   tcp %9.1f MB/s   spp/tcp %.4f\n", name, mb / spp, mb / tcp, tcp / spp);
}

void reportFirstByte(const char* name, double spp, double tcp) {
    std::printf("%-28s spp %9.3f ms     tcp %9.3f ms     spp/tcp %.4f\n", name, spp * 1000, tcp * 1000, spp / tcp);
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const long bytes = megabytes * 1048576L;
    tpn_set_log_level(TPN_ERROR);

    SppManager manager;
    SppPair pair;
    if (!pair.Connect()) {
        std::fprintf(stderr, "the Spp handshake on loopback failed\n");
        return 1;
    }
    TcpListener listener;

    std::printf("loopback, %ld MB per bulk run, %d rounds of first byte\n", megabytes, rounds);
    const double sppOne = sppBulk(pair, bytes, 1);
    const double tcpOne = tcpBulk(listener, bytes, 1);
    const double sppMany = sppBulk(pair, bytes, kParallel);
    const double tcpMany = tcpBulk(listener, bytes, kParallel);
    const double sppFirst = average(rounds, [&] { return sppFirstByte(pair, 1); });
    const double tcpFirst = average(rounds, [&] { return tcpFirstByte(listener, 1); });
    const double sppFirstMany = average(rounds, [&] { return sppFirstByte(pair, kParallel); });
    const double tcpFirstMany = average(rounds, [&] { return tcpFirstByte(listener, kParallel); });
    if (sppOne < 0 || tcpOne < 0 || sppMany < 0 || tcpMany < 0 || sppFirst < 0 || tcpFirst < 0 || sppFirstMany < 0 ||
        tcpFirstMany < 0) {
        std::fprintf(stderr, "a transfer failed\n");
        return 1;
    }
    reportBulk("bulk, 1 stream", bytes, sppOne, tcpOne);
    reportBulk("bulk, 8 streams", bytes, sppMany, tcpMany);
    reportFirstByte("first byte, 1 stream", sppFirst, tcpFirst);
    reportFirstByte("first byte, 8 streams", sppFirstMany, tcpFirstMany);
    return pair.a->CloseConnection(true) == SPP_OK && pair.b->CloseConnection(true) == SPP_OK ? 0 : 1;
}
