// Stand-ins between the manager and the server, on 127.0.0.1.
//
// TcpRelay passes connections through to an upstream port, one after the
// other, and records what the clients sent; Reset() ends both sides of the
// current one with a TCP reset (SO_LINGER 0), as a dropped connection looks
// to the client. PauseClient() stops reading the client, so what it sends
// stays queued in the sockets, until the connection ends. ScriptedListener accepts
// one connection and answers it with fixed bytes, or not at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "network/LoopbackSockets.h"

namespace xmpp_test {

class TcpRelay {
public:
    explicit TcpRelay(uint16_t upstreamPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    uint16_t Port() const { return _listener.Port(); }
    // Everything the client has sent so far.
    std::string ClientBytes() const;
    void Reset();
    void PauseClient();
    // What the current client sent that the relay has not read yet.
    size_t QueuedClientBytes() const;

private:
    void Run(uint16_t upstreamPort);
    // Passes one accepted connection through until it ends or the relay stops.
    void Relay(int client, uint16_t upstreamPort);

    tpn_test::LoopbackListener _listener;
    mutable std::mutex _mutex;
    std::string _clientBytes;
    int _client = -1;
    int _upstream = -1;
    bool _clientPaused = false;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

class ScriptedListener {
public:
    // `answer` is sent once the client has sent something; empty: stay silent.
    explicit ScriptedListener(std::string answer);
    ~ScriptedListener();
    ScriptedListener(const ScriptedListener&) = delete;
    ScriptedListener& operator=(const ScriptedListener&) = delete;

    uint16_t Port() const { return _listener.Port(); }

private:
    tpn_test::LoopbackListener _listener;
    std::string _answer;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace xmpp_test
