// Bulk throughput of Spp over UDP on loopback with 1, 8 and 16 parallel
// streams, loss-free and with 1 % and 10 % of the datagrams dropped, for a
// socket buffer request capped at a stock kernel's rmem_max (212992) and at
// 4 MiB; the recovery of two streams after a short burst of loss; time to
// first byte; kernel TCP beside the loss-free runs; how often an idle
// connection's threads wake. Every byte is checked; a failed row names the
// call that failed and its code.
//
//   spp_loopback_bench [megabytes per loss-free run, default 16] [first-byte rounds, default 20]
//
// The loss rows run in a private network namespace with an nftables drop
// rule, so only as root (else they are reported skipped). What the kernel
// grants is capped by net.core.rmem_max, a machine-wide setting, so the
// 4 MiB rows show 4 MiB only where that limit allows it.
//
// Goals, reported here, not asserted: one stream at least 1.2 MB/s; 8
// streams at least 8 MB/s and 16 at least 12 MB/s in total with either cap;
// per stream at 1 % loss at least 80 % of the loss-free rate, at 10 % at
// least half; an idle connection at most 5 wake-ups a second.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "support/LossyNamespace.h"
#include "transport/SppManager.h"
#include "transport/SppUdpConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChunk = 32768;
constexpr int kParallel = 8;
constexpr int kStock = 212992;
constexpr int kLarge = 4 * 1024 * 1024;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

unsigned char patternByte(long offset, int seed) {
    return static_cast<unsigned char>(offset * 31 + seed * 7 + (offset >> 12));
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
    ~SppPair() {
        (void)a->CloseConnection(true);
        (void)b->CloseConnection(true);
    }
};

// The first failed call of a run, for its report.
class FirstFailure {
public:
    void Note(const char* call, int streamId, int code, long atByte) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_text.empty())
            return;
        char text[128];
        std::snprintf(text, sizeof text, "%s on stream %d returned %d at byte %ld", call, streamId, code, atByte);
        _text = text;
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _text;
    }

private:
    std::mutex _mutex;
    std::string _text;
};

bool sppSend(SppConnection& connection, int streamId, long bytes, int seed, FirstFailure& failure) {
    std::vector<unsigned char> chunk(kChunk);
    for (long sent = 0; sent < bytes; sent += kChunk) {
        const int count = static_cast<int>(std::min<long>(kChunk, bytes - sent));
        for (int i = 0; i < count; ++i)
            chunk[i] = patternByte(sent + i, seed);
        const int result = connection.Send(streamId, chunk.data(), count);
        if (result != SPP_OK) {
            failure.Note("Send", streamId, result, sent);
            return false;
        }
    }
    return true;
}

// Receives and checks `bytes`; adds what arrived to `progress`. False on a
// failed Recv or a wrong byte (`corrupt` set).
bool sppReceive(SppConnection& connection, int streamId, long bytes, int seed, std::atomic<long>& progress,
                std::atomic<bool>& corrupt, FirstFailure& failure) {
    std::vector<unsigned char> buffer(65536);
    for (long got = 0; got < bytes;) {
        int received = 0;
        const int result =
            connection.Recv(streamId, buffer.data(), static_cast<int>(buffer.size()), &received, 30000);
        if (result != SPP_OK) {
            failure.Note("Recv (30 s time-out)", streamId, result, got);
            return false;
        }
        for (int i = 0; i < received; ++i) {
            if (buffer[i] != patternByte(got + i, seed)) {
                corrupt = true;
                return false;
            }
        }
        got += received;
        progress += received;
    }
    return true;
}

struct BulkRun {
    double seconds = -1;
    bool corrupt = false;
    std::string failure;
};

// Moves `bytes` from a to b over `streams` parallel streams. `during`, when
// given, runs beside the transfer with the running byte count.
BulkRun sppBulk(SppPair& pair, long bytes, int streams,
                const std::function<void(std::atomic<long>&)>& during = nullptr) {
    BulkRun run;
    std::atomic<long> progress{0};
    std::atomic<bool> corrupt{false};
    FirstFailure failure;
    const auto start = Clock::now();
    std::vector<std::future<bool>> work;
    std::vector<int> ids;
    for (int i = 0; i < streams; ++i) {
        int id = -1;
        const int opened = pair.a->OpenStream(&id);
        if (opened != SPP_OK) {
            failure.Note("OpenStream", id, opened, 0);
            break;
        }
        ids.push_back(id);
        work.push_back(std::async(std::launch::async,
                                  [&, id, i] { return sppSend(*pair.a, id, bytes / streams, i, failure); }));
        int announced = -1;
        const int waited = pair.b->WaitForNewStream(&announced, 10000);
        if (waited != SPP_OK) {
            failure.Note("WaitForNewStream", id, waited, 0);
            break;
        }
        work.push_back(std::async(std::launch::async, [&, announced, i] {
            return sppReceive(*pair.b, announced, bytes / streams, i, progress, corrupt, failure);
        }));
    }
    if (during)
        during(progress);
    bool ok = static_cast<int>(work.size()) == 2 * streams;
    if (!ok) {
        // Closing the streams ends the calls still waiting on them.
        for (int id : ids)
            (void)pair.a->CloseStream(id, true);
    }
    for (auto& w : work)
        ok = w.get() && ok;
    const double seconds = secondsSince(start);
    for (int id : ids)
        (void)pair.a->CloseStream(id, true);
    run.corrupt = corrupt;
    run.failure = failure.Text();
    run.seconds = ok ? seconds : -1;
    return run;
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

bool failed = false;

void reportSpp(const char* what, long bytes, int streams, const BulkRun& run) {
    if (run.corrupt || run.seconds < 0) {
        std::printf("%-34s %s: %s\n", what, run.corrupt ? "CORRUPT BYTES" : "FAILED",
                    run.failure.empty() ? "no call failed" : run.failure.c_str());
        failed = true;
        return;
    }
    const double mb = bytes / 1e6;
    std::printf("%-34s %8.2f MB/s total %8.2f MB/s per stream (%.1f s)\n", what, mb / run.seconds,
                mb / run.seconds / streams, run.seconds);
}

void reportFirstByte(const char* name, double spp, double tcp) {
    std::printf("%-34s spp %9.3f ms     tcp %9.3f ms     spp/tcp %.4f\n", name, spp * 1000, tcp * 1000, spp / tcp);
}

// Two streams through 2 s of 1.5 % loss (about the 30 drops that used to
// slow a stream for good), then none: the rate once the loss has gone.
void reportRecovery(SppPair& pair, tpn_test::LossyNamespace& lab, long bytes) {
    double after = -1;
    const BulkRun run = sppBulk(pair, bytes, 2, [&](std::atomic<long>& progress) {
        (void)lab.SetLoss(15);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        (void)lab.SetLoss(0);
        const long at = progress;
        if (at >= bytes)
            return; // done within the loss
        const auto start = Clock::now();
        while (progress < bytes && secondsSince(start) < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        after = (progress - at) / 1e6 / secondsSince(start);
    });
    if (run.corrupt || run.seconds < 0) {
        reportSpp("recovery, 2 streams", bytes, 2, run);
        return;
    }
    if (after < 0)
        std::printf("%-34s %8.2f MB/s total, all of it within 2 s of 1.5 %% loss\n", "recovery, 2 streams",
                    bytes / 1e6 / run.seconds);
    else
        std::printf("%-34s %8.2f MB/s total after 2 s of 1.5 %% loss\n", "recovery, 2 streams", after);
}

// Voluntary context switches of every thread of this process so far: one
// per wait that blocked.
long voluntarySwitches() {
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        const std::string key = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, key.size(), key) == 0)
                total += std::atol(line.c_str() + key.size());
        }
    }
    closedir(tasks);
    return total;
}

// Two connected peers left idle: how often the threads of one connection
// wake, over 10 s after they settled.
void reportIdle() {
    SppManager manager;
    SppPair pair;
    if (!pair.Connect()) {
        std::printf("%-34s FAILED: the handshake\n", "idle connection");
        failed = true;
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    constexpr int kSeconds = 10;
    const long before = voluntarySwitches();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const long after = voluntarySwitches();
    // Less the one sleep of this thread; two connections share the count.
    std::printf("%-34s %8.1f wake-ups/s per connection (voluntary context switches, %d s)\n", "idle connection",
                (after - before - 1) / 2.0 / kSeconds, kSeconds);
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const long bytes = megabytes * 1000000L;
    tpn_set_log_level(TPN_ERROR);

    // Before any thread starts: only threads started later share the namespace.
    tpn_test::LossyNamespace lab;
    std::string reason;
    const bool lossy = lab.Enter(&reason);
    std::printf("loopback, %ld MB per loss-free run, a quarter of it per lossy run; loss rows %s\n", megabytes,
                lossy ? "in a private network namespace" : ("skipped: " + reason).c_str());
    reportIdle();

    for (const int cap : {kStock, kLarge}) {
        SppManager manager;
        manager.SetSocketBufferBytes(cap);
        SppPair pair;
        if (!pair.Connect()) {
            std::fprintf(stderr, "the Spp handshake on loopback failed\n");
            return 1;
        }
        std::printf("buffer request %d bytes: the kernel granted %d (receive, as it reports it)\n", cap,
                    pair.a->GetReceiveBufferBytes());
        for (const int perMille : {0, 10, 100}) {
            if (perMille > 0 && (!lossy || !lab.SetLoss(perMille))) {
                std::printf("%d %% loss: skipped\n", perMille / 10);
                continue;
            }
            const long runBytes = perMille == 0 ? bytes : bytes / 4;
            for (const int streams : {1, 8, 16}) {
                char what[64];
                std::snprintf(what, sizeof what, "%2d stream%s, %2d %% loss", streams, streams == 1 ? " " : "s",
                              perMille / 10);
                reportSpp(what, runBytes, streams, sppBulk(pair, runBytes, streams));
            }
        }
        if (lossy) {
            (void)lab.SetLoss(0);
            reportRecovery(pair, lab, bytes / 2);
        }
        if (cap != kLarge)
            continue;
        TcpListener listener;
        for (const int streams : {1, kParallel}) {
            const double tcp = tcpBulk(listener, bytes, streams);
            std::printf("%-34s %8.2f MB/s total (kernel TCP)\n", streams == 1 ? " 1 stream, tcp" : " 8 streams, tcp",
                        tcp > 0 ? bytes / 1e6 / tcp : 0.0);
        }
        const double sppFirst = average(rounds, [&] { return sppFirstByte(pair, 1); });
        const double tcpFirst = average(rounds, [&] { return tcpFirstByte(listener, 1); });
        const double sppFirstMany = average(rounds, [&] { return sppFirstByte(pair, kParallel); });
        const double tcpFirstMany = average(rounds, [&] { return tcpFirstByte(listener, kParallel); });
        if (sppFirst < 0 || tcpFirst < 0 || sppFirstMany < 0 || tcpFirstMany < 0) {
            std::fprintf(stderr, "a first-byte round failed\n");
            return 1;
        }
        reportFirstByte("first byte, 1 stream", sppFirst, tcpFirst);
        reportFirstByte("first byte, 8 streams", sppFirstMany, tcpFirstMany);
    }
    return failed ? 1 : 0;
}
