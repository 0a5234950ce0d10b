/*
 * Checks stunParseServerName, which turns a host with an optional :port suffix into an address and
 * port and falls back to the default port otherwise. The cases pin the port bounds: 1023 and 65535
 * are refused, 1024 and 65534 accepted. A non-numeric suffix keeps the default. Failures leave the
 * output address untouched and write a resolver error to stderr.
 */
#include "nat/StunServerName.h"

#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TEST(StunServerName, PortSuffixOverridesTheDefaultOnlyWhenItIsANumber)
{
    struct Case {
        const char* text;
        bool resolved;
        uint16_t port;
    };
    // 34a79 is not a number, so the default 3478 stays and the name still resolves. An empty
    // suffix, port 80, 65535 and a value too large for a port are all refused.
    const Case cases[] = {
        {"localhost:3479", true, 3479},     {"127.0.0.1:3479", true, 3479}, {"localhost", true, 3478},
        {"localhost:34a79", true, 3478},    {"localhost:80", false, 0},     {"localhost:", false, 0},
        {"localhost:65534", true, 65534},   {"localhost:65535", false, 0},  {"localhost:1024", true, 1024},
        {"localhost:99999999999", false, 0},
    };
    for (const Case& c : cases) {
        StunAddress4 address{};
        EXPECT_EQ(stunParseServerName(c.text, 3478, address), c.resolved) << c.text;
        if (c.resolved) {
            EXPECT_EQ(address.port, c.port) << c.text;
            EXPECT_EQ(address.addr, kLoopback) << c.text;
        }
    }
}

TEST(StunServerName, DefaultPortOutOfRangeIsRefused)
{
    StunAddress4 address{};
    // The default port goes through the same range check, so 1023 fails even for a literal
    // address.
    EXPECT_FALSE(stunParseServerName("127.0.0.1", 1023, address));
    EXPECT_TRUE(stunParseServerName("192.0.2.7", 1024, address));
    // The address comes back in host byte order.
    EXPECT_EQ(address.addr, 0xC0000207u);
}

TEST(StunServerName, UnresolvableNamesFailAndLeaveTheAddressAlone)
{
    LogCapture log;
    // 3com.invalid starts with a digit but does not resolve. :3479 has an empty host and also logs
    // the failed length assertion.
    for (const char* text : {"no-such-host.invalid", "3com.invalid", ":3479"}) {
        StunAddress4 address{1234, 5};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(stunParseServerName(text, 3478, address)) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("error was "), std::string::npos) << text;
        EXPECT_EQ(address.port, 1234) << text;
        EXPECT_EQ(address.addr, 5u) << text;
    }
    // Only the empty-host case trips that assertion.
    EXPECT_EQ(log.Count(LogCapture::Assertion("strlen(host) >= 1")), 1u);
    StunAddress4 address{};
    EXPECT_FALSE(stunParseServerName(nullptr, 3478, address));
}

} // namespace
