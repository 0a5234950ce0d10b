// IPv4 addresses written as text in tests.
#pragma once

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace tpn_test {

// "a.b.c.d" in network byte order.
inline uint32_t ipv4(const char* text)
{
    in_addr address{};
    EXPECT_EQ(1, inet_pton(AF_INET, text, &address)) << text;
    return address.s_addr;
}

} // namespace tpn_test
