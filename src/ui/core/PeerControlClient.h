// The desktop program's requests to the peer's local HTTP interface on
// 127.0.0.1: the shutdown command and the one-shot queries of the buddy
// list window. The port is the one the peer stored ("HTTP Port"), or the
// configured default until it has stored one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "XmlBindingH.h"

class UserPreferences;

namespace peer_requests {
inline constexpr const char* kShutdown = "GET http://localhost/command/shutdown HTTP/1.1\r\nHost: localhost\r\n\r\n";
inline constexpr const char* kSubscribe = "GET http://localhost/subscribe HTTP/1.1\r\nHost: localhost\r\n\r\n";
inline constexpr const char* kBuddies = "GET http://localhost/xfile HTTP/1.1\r\nHost: localhost\r\n\r\n";
inline constexpr const char* kStats = "GET http://localhost/stats HTTP/1.1\r\nHost: localhost\r\n\r\n";
} // namespace peer_requests

class PeerControlClient {
public:
    // Answers of the queries are small; a larger one is refused.
    static constexpr uint64_t kAnswerLimit = 1 << 20;

    PeerControlClient(UserPreferences& preferences, uint16_t configuredPort)
        : _preferences(preferences), _configuredPort(configuredPort) {}

    uint16_t Port();
    // A connected socket with the given receive time-out and a 1 s send
    // time-out, the request sent; -1 when either failed.
    int Connect(int receiveTimeoutSeconds);
    int SendRequest(const char* request, int receiveTimeoutSeconds);

    // True when the peer took the command (the peer then ends by itself).
    bool SendShutdown();
    // The buddies' computers the peer sees online; null on any failure.
    std::unique_ptr<HttpXmlPeerList> QueryPeerBuddies();
    std::unique_ptr<Stats> QueryPeerStats();

private:
    // The body of a 200 answer to request; false on any failure.
    bool Query(const char* request, int receiveTimeoutSeconds, std::string& body);

    UserPreferences& _preferences;
    const uint16_t _configuredPort;
};

// Reads the document at the first "<?xml" of text as a T; null when it is not one.
template <class T>
std::unique_ptr<T> ParseDocument(const std::string& text);
