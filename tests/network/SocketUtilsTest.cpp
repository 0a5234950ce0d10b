#include "network/SocketUtils.h"

#include "network/LoopbackSockets.h"
#include "platform/Ipv4Text.h"
#include "support/BrokenPipeAction.h"
#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using tpn_test::ipv4;

using tpn_test::LogCapture;

TEST(SocketUtilsTest, FormatMacAddressWritesUpperCaseHexPairs)
{
    const unsigned char bytes[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // The preset text shows the output is replaced rather than appended to; a length of 0 leaves
    // it empty.
    std::string text = "previous";
    formatMacAddress(bytes, 6, text);
    EXPECT_EQ("00:1A:2B:3C:4D:5E", text);
    formatMacAddress(bytes, 0, text);
    EXPECT_EQ("", text);
}

TEST(SocketUtilsTest, AddressTexts)
{
    // kIpAddressTextSize sizes the caller's buffer. The returned pointer is compared as a C
    // string, and address 0 prints as 0.0.0.0.
    char buffer[kIpAddressTextSize];
    EXPECT_STREQ("192.0.2.17", IpAddressToString(ipv4("192.0.2.17"), buffer));
    EXPECT_STREQ("0.0.0.0", IpAddressToString(0, buffer));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The all-ones address and the largest port produce the longest possible text.
    address.sin_addr.s_addr = ipv4("255.255.255.255");
    address.sin_port = htons(65535);
    std::string text;
    ASSERT_TRUE(sockaddrToString(address, text));
    EXPECT_EQ("255.255.255.255:65535", text);
}

TEST(SocketUtilsTest, InitializeAlwaysSucceedsAndIgnoresBrokenPipes)
{
    // SIGPIPE is first reset to its default action, so finding it ignored afterwards shows that
    // initializeWinsock set it.
    tpn_test::DefaultBrokenPipeAction defaultAction;
    EXPECT_TRUE(initializeWinsock());
    EXPECT_TRUE(tpn_test::BrokenPipeSignalIgnored());
}

TEST(SocketUtilsTest, CreateBoundSocketCreatesAndBindsWithASystemPort)
{
    LogCapture log;
    struct Case {
        int protocol;
        int expectedType;
    };
    // 6 and 17 are the IP protocol numbers of TCP and UDP; each must give the matching socket
    // type.
    for (Case c : {Case{6, SOCK_STREAM}, Case{17, SOCK_DGRAM}}) {
        int socket = -1;
        sockaddr_in bound{};
        // socket starts at -1, so a new one is created; bound receives its actual address,
        // including the port the system chose.
        ASSERT_TRUE(createBoundSocket(bound, socket, c.protocol, ipv4("127.0.0.1")));
        ASSERT_NE(-1, socket);
        int type = 0;
        socklen_t length = sizeof(type);
        getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length);
        EXPECT_EQ(c.expectedType, type);
        EXPECT_EQ(ipv4("127.0.0.1"), bound.sin_addr.s_addr);
        EXPECT_NE(0, bound.sin_port);
        std::string port = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
        EXPECT_TRUE(log.Has("Created socket " + std::to_string(socket)));
        EXPECT_TRUE(log.Has("Socket " + std::to_string(socket) + " is bound to port " + port));
        close(socket);
    }
}

TEST(SocketUtilsTest, CreateBoundSocketOnAnExistingSocketOnlyReadsItsAddress)
{
    tpn_test::ConnectedSockets sockets;
    int socket = sockets.Client();
    sockaddr_in bound{};
    ASSERT_TRUE(createBoundSocket(bound, socket, 6, 0));
    EXPECT_EQ(sockets.Client(), socket);
    EXPECT_EQ(ipv4("127.0.0.1"), bound.sin_addr.s_addr);
}

TEST(SocketUtilsTest, CreateBoundSocketFailures)
{
    LogCapture log;
    int socket = -1;
    sockaddr_in bound{};
    // Not an address of this machine.
    EXPECT_FALSE(createBoundSocket(bound, socket, 6, ipv4("192.0.2.55")));
    // socket is left at -1 after the failed bind, which fails with EADDRNOTAVAIL.
    EXPECT_EQ(-1, socket);
    EXPECT_EQ(1u, log.CountContaining("FATAL ERROR - Cannot bind socket "));
    EXPECT_EQ(1u, log.CountContaining(" with error " + std::to_string(EADDRNOTAVAIL)));

    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    // A pipe descriptor passed as an existing socket fails at getsockname with ENOTSOCK.
    socket = pipeEnds[0];
    EXPECT_FALSE(createBoundSocket(bound, socket, 6, 0));
    EXPECT_EQ(1u, log.Count("FATAL ERROR - Getsockname for socket " + std::to_string(pipeEnds[0]) +
                            " failed with error " + std::to_string(ENOTSOCK)));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(SocketUtilsTest, TimeoutsAreSetInWholeSeconds)
{
    LogCapture log;
    tpn_test::ConnectedSockets sockets;
    int socket = sockets.Client();
    // Mind the argument order: the receive setter takes the seconds first and the socket second,
    // while the send setter takes the socket first.
    ASSERT_TRUE(setSocketReceiveTimeout(3, socket));
    ASSERT_TRUE(setSocketSendTimeout(socket, 60));
    timeval timeout{};
    socklen_t length = sizeof(timeout);
    getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length);
    EXPECT_EQ(3, timeout.tv_sec);
    getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length);
    EXPECT_EQ(60, timeout.tv_sec);
    std::string number = std::to_string(socket);
    EXPECT_TRUE(log.Has("Setting socket " + number + " receive timeout to 3 seconds"));
    EXPECT_TRUE(log.Has("Setting socket " + number + " send timeout to 60 seconds"));

    // -1 is not a descriptor, so both setsockopt calls fail, and each logs its option name.
    EXPECT_FALSE(setSocketReceiveTimeout(3, -1));
    EXPECT_TRUE(log.Has("Failed to set RCVTIMEO option."));
    EXPECT_FALSE(setSocketSendTimeout(-1, 3));
    EXPECT_TRUE(log.Has("Failed to set SNDTIMEO option."));
}

TEST(SocketUtilsTest, ConnectTcpSocketReportsBothEnds)
{
    LogCapture log;
    tpn_test::LoopbackListener listener;
    sockaddr_in local{};
    // The port goes in network byte order; local receives the address the connection was made
    // from.
    int socket = connectTcpSocket(ipv4("127.0.0.1"), htons(listener.Port()), local);
    ASSERT_NE(-1, socket);
    std::string target = "127.0.0.1:" + std::to_string(listener.Port());
    std::string from = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    EXPECT_TRUE(log.Has("Connecting to " + target));
    EXPECT_TRUE(log.Has("Connected to " + target + " from " + from));
    timeval timeout{};
    socklen_t length = sizeof(timeout);
    getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length);
    // connectTcpSocket leaves a 60-second receive timeout on the new socket.
    EXPECT_EQ(60, timeout.tv_sec);
    close(socket);
}

TEST(SocketUtilsTest, ConnectTcpSocketToAClosedPortFails)
{
    LogCapture log;
    uint16_t port = ntohs(tpn_test::closedLoopbackAddress().sin_port);
    sockaddr_in local{};
    // A refused connect returns -1 and logs the errno, ECONNREFUSED.
    EXPECT_EQ(-1, connectTcpSocket(ipv4("127.0.0.1"), htons(port), local));
    EXPECT_EQ(1u, log.Count("Connection to 127.0.0.1:" + std::to_string(port) +
                            " failed. Error: " + std::to_string(ECONNREFUSED)));
}

} // namespace
