/*
 * A relay thread accepts loopback connections one at a time, opens a connection to the upstream
 * port for each, and copies bytes both ways with poll while recording what the client sent. The
 * test thread can reset both sides, pause reading from the client or ask how much is queued; one
 * mutex guards the two descriptors and the recorded bytes that both threads touch.
 * ScriptedListener's thread accepts a single connection, sends its fixed answer after the first
 * data and then drains until the peer closes or the listener stops. Both destructors set the stop
 * flag and join, and the short poll timeouts bound how long that takes.
 */
#include "TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xmpp_test {
namespace {

// Every poll and accept wait is this short so that each loop checks _stop often and a join returns
// soon.
constexpr int kPollMs = 20;
constexpr int kAcceptMs = 10000;

// SO_LINGER with a zero timeout makes close send a reset instead of an orderly end. Setting the
// descriptor to -1 makes a second call a no-op, so Reset, Relay and the destructor can all call it
// on the same pair.
void resetAndClose(int& socket)
{
    if (socket < 0)
        return;
    linger abort{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    close(socket);
    socket = -1;
}

} // namespace

TcpRelay::TcpRelay(uint16_t upstreamPort) : _thread([this, upstreamPort] { Run(upstreamPort); })
{
}

TcpRelay::~TcpRelay()
{
    // The stop flag is set before the join because Run and Relay only leave their loops when they
    // see it between polls.
    _stop = true;
    _thread.join();
    // The thread has ended here, so nothing else touches the descriptors; the lock keeps the same
    // rule as the other members.
    std::lock_guard<std::mutex> lock(_mutex);
    resetAndClose(_client);
    resetAndClose(_upstream);
}

std::string TcpRelay::ClientBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _clientBytes;
}

void TcpRelay::Reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    resetAndClose(_client);
    resetAndClose(_upstream);
}

void TcpRelay::PauseClient()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _clientPaused = true;
}

size_t TcpRelay::QueuedClientBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    int queued = 0;
    // No connection, or a failing ioctl, counts as nothing queued.
    if (_client < 0 || ioctl(_client, FIONREAD, &queued) != 0)
        return 0;
    return static_cast<size_t>(queued);
}

void TcpRelay::Run(uint16_t upstreamPort)
{
    while (!_stop) {
        // Accept has a timeout so that _stop is checked even when no client ever connects.
        const int client = _listener.Accept(kPollMs);
        if (client >= 0)
            Relay(client, upstreamPort);
    }
}

void TcpRelay::Relay(int client, uint16_t upstreamPort)
{
    sockaddr_in upstreamAddress{};
    upstreamAddress.sin_family = AF_INET;
    upstreamAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    upstreamAddress.sin_port = htons(upstreamPort);
    const int upstream = tpn_test::connectTo(upstreamAddress);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _client = client;
        _upstream = upstream;
        // Each new connection starts unpaused, even if the previous one was paused.
        _clientPaused = false;
    }
    char buffer[8192];
    while (!_stop) {
        // Reset on the test thread can close either descriptor at any time, so both are checked
        // under the lock on every round, and an already-reset pair is closed here.
        std::unique_lock<std::mutex> lock(_mutex);
        if (_client < 0 || _upstream < 0) {
            resetAndClose(_client);
            resetAndClose(_upstream);
            return;
        }
        // A paused client is polled with no events, so its data stays queued in the kernel while
        // the upstream side is still read and forwarded.
        pollfd entries[2] = {{_client, static_cast<short>(_clientPaused ? 0 : POLLIN), 0}, {_upstream, POLLIN, 0}};
        // The lock is released during poll so that Reset and the getters do not wait up to
        // kPollMs.
        lock.unlock();
        if (poll(entries, 2, kPollMs) <= 0)
            continue;
        lock.lock();
        // The loop stops once _client is -1, which a read failure on the first side leaves behind.
        for (int side = 0; side < 2 && _client >= 0; ++side) {
            if (entries[side].revents == 0)
                continue;
            const int from = side == 0 ? _client : _upstream;
            const int to = side == 0 ? _upstream : _client;
            const ssize_t read = recv(from, buffer, sizeof(buffer), 0);
            // End of stream or an error on either side ends the relayed connection, and both sides
            // get a reset.
            if (read <= 0) {
                resetAndClose(_client);
                resetAndClose(_upstream);
                return;
            }
            if (side == 0)
                _clientBytes.append(buffer, static_cast<size_t>(read));
            // MSG_NOSIGNAL turns a write into a closed peer into an error return instead of
            // SIGPIPE.
            send(to, buffer, static_cast<size_t>(read), MSG_NOSIGNAL);
        }
    }
}

ScriptedListener::ScriptedListener(std::string answer)
    : _answer(std::move(answer)), _thread([this] {
          // The thread waits up to kAcceptMs for its one connection and ends without one.
          const int client = _listener.Accept(kAcceptMs);
          if (client < 0)
              return;
          bool answered = false;
          char buffer[4096];
          while (!_stop) {
              pollfd entry{client, POLLIN, 0};
              if (poll(&entry, 1, kPollMs) <= 0)
                  continue;
              if (recv(client, buffer, sizeof(buffer), 0) <= 0)
                  break;
              // The answer goes out once, after the first received data; an empty answer keeps the
              // listener silent while it still reads.
              if (!answered && !_answer.empty())
                  send(client, _answer.data(), _answer.size(), MSG_NOSIGNAL);
              answered = true;
          }
          close(client);
      })
{
}

ScriptedListener::~ScriptedListener()
{
    _stop = true;
    _thread.join();
}

} // namespace xmpp_test
