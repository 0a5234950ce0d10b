// The long-lived "/subscribe" request to the peer: its events go to the
// window side through PeerEventPort. One worker thread, one socket at a
// time. A quiet peer keeps its subscription (a receive time-out only looks
// at the stop request); a closed or failed connection is made again, a
// refused one after 5 s.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "ui/core/StoppableWaits.h"

class PeerControlClient;

class PeerEventPort {
public:
    virtual ~PeerEventPort() = default;
    virtual void OnConnecting() = 0;
    virtual void OnSubscribed() = 0;
    // Event 10.
    virtual void OnPeerOnline() = 0;
    // Event 100, with the artist (at most 1024 characters).
    virtual void OnArtistPlayed(const std::string& artist) = 0;
    // Event 21: the peer's account was refused; the user is logged out.
    virtual void OnAuthenticationError() = 0;
};

class PeerEventSubscription {
public:
    static constexpr uint64_t kRetryAfterRefusalMs = 5000;
    static constexpr uint64_t kRetryAfterFailedSendMs = 1000;
    static constexpr int kReceiveTimeoutSeconds = 2;
    static constexpr size_t kArtistLimit = 1024;

    PeerEventSubscription(PeerControlClient& client, PeerEventPort& port) : _client(client), _port(port) {}
    ~PeerEventSubscription();
    PeerEventSubscription(const PeerEventSubscription&) = delete;
    PeerEventSubscription& operator=(const PeerEventSubscription&) = delete;

    void Start();
    // Ends the thread at once: the connection is shut down under the
    // receive, so a quiet peer does not hold the stop up.
    void Stop();

private:
    void Run();
    // Reads events until the connection ends, fails or asks for a new subscription.
    void ReadEvents(int socket);
    // False when the subscription is to be made again.
    bool Dispatch(const std::string& document);
    // The connection Stop may shut down; false (socket left alone) once stopped.
    bool SetConnection(int socket);

    PeerControlClient& _client;
    PeerEventPort& _port;
    StoppableWaits _waits;
    // The worker's open connection, -1 between connections. It is cleared
    // under the mutex before the worker closes it, so Stop never shuts down
    // a descriptor number that was closed and given to someone else.
    std::mutex _connectionMutex;
    int _connection = -1;
    std::thread _thread;
};
