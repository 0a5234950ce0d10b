// Bulk throughput of Spp over the TCP relay transport on loopback, one
// stream and 8 parallel streams. The relay's credit comes back at most every
// 200 ms, 64 KiB per stream, so one stream cannot beat about 0.31 MiB/s
// whatever the link; the bench shows how close it gets.
//
//   spp_relay_bench [kilobytes per stream, default 1024]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include "foundation/TpnLog.h"
#include "transport/SppTcpConnection.h"
#include "transport/SppUtils.h"

namespace {

// Two relay connections joined by one loopback TCP connection, which is all
// the connection server's relay amounts to.
bool connectPair(SppTcpConnection& a, SppTcpConnection& b) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const bool connected = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           listen(listener, 1) == 0 &&
                           getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                           connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int server = connected ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return server >= 0 &&
           a.RdVWithPeer(client, address, CONNECT_TO_TURNSERVER, "bench", "bench", 1, 15000) == SPP_OK &&
           b.RdVWithPeer(server, address, CONNECT_TO_TURNSERVER, "bench", "bench", 1, 15000) == SPP_OK;
}

// Seconds to move `bytes` on each of `streams` streams from a to b, every
// stream carrying one sized buffer.
double bulk(SppTcpConnection& a, SppTcpConnection& b, int bytes, int streams) {
    const std::vector<unsigned char> data(static_cast<size_t>(bytes), 'r');
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<bool>> work;
    for (int i = 0; i < streams; ++i) {
        int id = -1;
        if (a.OpenStream(&id) != SPP_OK)
            return -1;
        work.push_back(std::async(std::launch::async, [&, id] {
            return SppUtils::WriteSizedBuffer(&a, id, data.data(), static_cast<uint32_t>(bytes)) == SPP_OK &&
                   a.CloseStream(id, false) == SPP_OK;
        }));
    }
    for (int i = 0; i < streams; ++i) {
        int id = -1;
        if (b.WaitForNewStream(&id, 10000) != SPP_OK)
            return -1;
        work.push_back(std::async(std::launch::async, [&, id] {
            unsigned char* buffer = nullptr;
            int length = 0;
            const bool ok = SppUtils::AllocAndReadSizedBuffer(&b, id, &buffer, &length, 30000) == SPP_OK &&
                            length == bytes;
            delete[] buffer;
            return ok;
        }));
    }
    bool ok = true;
    for (auto& w : work)
        ok = w.get() && ok;
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int kilobytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int bytes = kilobytes * 1024;
    if (bytes <= 0 || bytes > static_cast<int>(SppUtils::MAX_ALLOCATED_SIZED_BUFFER)) {
        std::fprintf(stderr, "kilobytes per stream: 1 to 1024\n");
        return 1;
    }
    tpn_set_log_level(TPN_ERROR);
    SppTcpConnection a;
    SppTcpConnection b;
    if (!connectPair(a, b)) {
        std::fprintf(stderr, "cannot join two relay connections on loopback\n");
        return 1;
    }
    std::printf("relay on loopback, %d KiB per stream\n", kilobytes);
    for (int streams : {1, 8}) {
        const double seconds = bulk(a, b, bytes, streams);
        if (seconds < 0) {
            std::fprintf(stderr, "a transfer failed\n");
            return 1;
        }
        std::printf("bulk, %d stream(s)   %9.2f MiB/s in all   %7.2f MiB/s per stream\n", streams,
                    streams * bytes / 1048576.0 / seconds, bytes / 1048576.0 / seconds);
    }
    return a.CloseConnection(true) == SPP_OK && b.CloseConnection(true) == SPP_OK ? 0 : 1;
}
