/*
 * Turns a configured "host" or "host:port" text into a host-order IPv4 address and port for a STUN
 * server. The text is copied into a bounded buffer and split at its first colon. The port is
 * range-checked before any name look-up, so a bad port never costs a resolver call. The host is
 * then read as dotted numbers when it starts with a digit, or resolved with getaddrinfo otherwise.
 */
#include "nat/StunServerName.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/TpnLog.h"

namespace {

constexpr int kMinPort = 1024;
constexpr int kMaxPort = 65534;

// Trailing junk falls back to the default, but an out-of-range number gives -1, which the caller's
// range check refuses. Examples: "abc" gives the default, "70000" gives -1, and "" gives 0 because
// strtol consumes nothing and stops at the terminator.
int parsePort(const char* text, int defaultPort)
{
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (*end != '\0')
        return defaultPort;
    return value < 0 || value > 0xFFFF ? -1 : static_cast<int>(value);
}

// Only the first IPv4 result is used; the address is stored in host order.
bool lookUpHost(const char* host, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &result);
    if (error != 0) {
        std::cerr << "error was " << error << std::endl;
        return false;
    }
    address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(result);
    return true;
}

} // namespace

bool stunParseServerName(const char* text, int defaultPort, StunAddress4& address)
{
    if (!text)
        return false;
    // Names longer than 511 characters are cut before the colon is searched for.
    char host[512];
    strncpy(host, text, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';

    int port = defaultPort;
    if (char* colon = strchr(host, ':')) {
        *colon = '\0';
        port = parsePort(colon + 1, defaultPort);
    }
    // The range also excludes 65535, so "host:65535" fails.
    if (port < kMinPort || port > kMaxPort)
        return false;

    TPN_ASSERT(strlen(host) >= 1);
    uint32_t ip = 0;
    in_addr dotted{};
    // A name that merely starts with a digit ("3com.example") is looked up
    // instead of being turned into the broadcast address.
    if (host[0] >= '0' && host[0] <= '9' && inet_aton(host, &dotted))
        ip = ntohl(dotted.s_addr);
    else if (!lookUpHost(host, ip))
        return false;

    address.addr = ip;
    address.port = static_cast<uint16_t>(port);
    return true;
}
