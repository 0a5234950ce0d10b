// The announcement of a DAAP share by DNS-SD, behind an interface: the
// record of one share, a registration that lives as long as the share is
// announced, and the registrar that makes registrations (the DNS-SD client
// library in the program, a recording double in the tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "XmlBindingH.h"

struct DaapShareRecord {
    // The service instance name: at most 63 bytes of UTF-8.
    std::string serviceName;
    // 0: all interfaces; otherwise the index of the one interface.
    uint32_t interfaceIndex = 0;
    uint16_t port = 0;
    // Key and value of each TXT entry, in order.
    std::vector<std::pair<std::string, std::string>> txt;
};

// The longest service instance name DNS-SD accepts (one DNS label).
inline constexpr size_t kMaxServiceNameSize = 63;

// The first `limit` bytes of text or fewer, never ending inside a UTF-8
// character.
std::string truncateUtf8(const std::string& text, size_t limit);
// The share of `peer` on `port`: "_daap._tcp" with the TXT entries clients
// read. localAddress: the integer preference "Local Address" (0 when it
// cannot be read).
DaapShareRecord makeDaapShareRecord(const Peer& peer, int port, int localAddress, uint32_t interfaceIndex);

class ShareRegistration {
public:
    // Withdraws the announcement. Never while a thread is in ProcessResult.
    virtual ~ShareRegistration() = default;
    // The socket to wait on for replies; -1 when there is none to wait on.
    virtual int Socket() = 0;
    // Handles the replies waiting on the socket: 0, or the library's error
    // code when the connection to the DNS-SD service failed.
    [[nodiscard]] virtual int ProcessResult() = 0;
};

class ShareRegistrar {
public:
    virtual ~ShareRegistrar() = default;
    // Null when the registration was refused.
    virtual std::unique_ptr<ShareRegistration> Register(const DaapShareRecord& record) = 0;
};

// The registrar of the DNS-SD client library of the system.
std::shared_ptr<ShareRegistrar> makeDnssdShareRegistrar();
