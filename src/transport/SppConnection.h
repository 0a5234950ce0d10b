// The abstract Spp connection: up to 256 byte streams between two peers.
//
// The rendezvous creates a connection through the manager and connects it
// with RdVWithPeer; afterwards any thread may open, use and close streams.
// Results are the SppResult codes. Sizes are bytes, time-outs milliseconds
// with -1 meaning no limit.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <string>

class SppConnection {
public:
    SppConnection();
    virtual ~SppConnection() = default;
    SppConnection(const SppConnection&) = delete;
    SppConnection& operator=(const SppConnection&) = delete;

    // Reaches the peer through `socket` and takes the socket over on success.
    // `peerAddress` receives the address the peer answered from.
    [[nodiscard]] virtual int RdVWithPeer(int socket, sockaddr_in& peerAddress, int traversalBehavior,
                                          const std::string& rdvLocation, const std::string& rdvPeerName,
                                          uint32_t number, int deadlineMs) = 0;
    [[nodiscard]] virtual int CloseConnection(bool closeSocket) = 0;
    [[nodiscard]] virtual int Send(int streamId, const void* data, int size) = 0;
    [[nodiscard]] virtual int Recv(int streamId, void* buffer, int size, int* received, int timeoutMs) = 0;
    // True once the connection is DEAD or CLOSED.
    virtual bool IsClosed() = 0;
    [[nodiscard]] virtual int OpenStream(int* streamId) = 0;
    [[nodiscard]] virtual int CloseStream(int streamId, bool abort) = 0;
    [[nodiscard]] virtual int WaitForNewStream(int* streamId, int timeoutMs) = 0;
    virtual bool IsStreamOpen(int streamId) = 0;

    // Seconds since 1970 of the last API call.
    int64_t GetLastActivityTime();

protected:
    void UpdateActivityTime();

private:
    std::mutex _activityMutex;
    int64_t _lastActivityTime;
};
