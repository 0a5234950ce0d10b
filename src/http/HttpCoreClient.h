// One accepted connection of an HttpCore, as its client list keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HttpCoreClient {
    int socket = -1; // also the client's name in every list operation
    int sendBufferSize = 0;
    std::string address; // the peer's dotted IPv4 address
    bool closing = false; // remove once the output is written
    bool subscriber = false; // receives broadcast bytes
    size_t writeOffset = 0; // bytes of output already sent
    std::string input; // received, not yet taken as a head
    std::string output; // queued for sending
    // Since when the connection has had no request and no output (the idle
    // rule, and the order in which connections give up their place at the
    // bound), and when its output last moved (the stalled-output rule).
    int64_t idleSinceMs = 0;
    int64_t lastProgressMs = 0;
};
