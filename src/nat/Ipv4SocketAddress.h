// IPv4 socket addresses from the host-order address and port the STUN
// client keeps.
#pragma once

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>

inline sockaddr_in ipv4SocketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}
