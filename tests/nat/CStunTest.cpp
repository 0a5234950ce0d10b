/*
 * Drives CStun, a STUN client on one UDP socket, against a local StunResponder. The fixture binds
 * a client on any port and keeps that port, which answers should echo back as the mapped port.
 * Tests go from Bind through the request senders (Ping, ChangePort, ChangePortChangeIP, Send,
 * SendRequest) to Response, which reads one datagram, and SendMsg, which sends, resends and
 * matches tags. stunAddr holds the target of the last request and is overwritten with an answer's
 * source when the answer is read. Failure paths are checked through the log lines each step
 * writes.
 */
#include "nat/CStun.h"

#include <string>

#include <gtest/gtest.h>

#include "nat/StunResponder.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;
using tpn_test::StunResponder;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

class CStunTest : public testing::Test {
protected:
    // Binding with port 0 and address 0 leaves the choice to the system; Bind writes the chosen
    // port back, and _port keeps it for comparing with mapped ports.
    void SetUp() override
    {
        ASSERT_TRUE(_responder.IsListening());
        uint32_t address = 0;
        uint16_t port = 0;
        ASSERT_TRUE(_client.Bind(port, address));
        _port = port;
    }

    // Server names in "host:port" form, so the port in the name overrides the default-port
    // argument.
    std::string Server(uint16_t port) const { return "127.0.0.1:" + std::to_string(port); }

    StunResponder _responder;
    CStun _client;
    uint16_t _port = 0;
};

// A zero port is replaced by the bound one while a nonzero address stays as passed. A second
// client binding the fixture's port on any address fails, since _client holds that port.
TEST_F(CStunTest, BindWritesTheBoundPortAndAddressBack)
{
    CStun other;
    uint16_t port = 0;
    uint32_t address = 0x7F000002;
    ASSERT_TRUE(other.Bind(port, address));
    EXPECT_NE(port, 0);
    EXPECT_EQ(address, 0x7F000002u);

    LogCapture log;
    CStun clash;
    uint32_t any = 0;
    EXPECT_FALSE(clash.Bind(_port, any));
    EXPECT_TRUE(log.Has("CStun::Bind(): m_socket.OpenPort() failed"));
}

// Ping stores the target in stunAddr before any answer arrives. The answer echoes tag 7 in the
// first id byte and maps the client to loopback and its own bound port.
TEST_F(CStunTest, PingIsAnsweredWithTheMappedAddress)
{
    ASSERT_TRUE(_client.Ping("127.0.0.1", _responder.Port1(), 7));
    EXPECT_EQ(_client.stunAddr.addr, kLoopback);
    EXPECT_EQ(_client.stunAddr.port, _responder.Port1());

    StunMessage answer;
    ASSERT_TRUE(_client.Response(answer, 2000));
    EXPECT_EQ(answer.msgHdr.id[0], 7);
    ASSERT_TRUE(answer.hasMappedAddress);
    EXPECT_EQ(answer.mappedAddress.ipv4.addr, kLoopback);
    EXPECT_EQ(answer.mappedAddress.ipv4.port, _port);
    EXPECT_EQ(_client.stunAddr.port, _responder.Port1());
}

// With each answer sent twice, two Response calls each take one copy, and both copies carry tag 8.
TEST_F(CStunTest, DuplicatedAnswersAreReadOneAtATime)
{
    _responder.SetBehaviour({.copies = 2});
    ASSERT_TRUE(_client.Ping("127.0.0.1", _responder.Port1(), 8));
    for (int copy = 0; copy < 2; ++copy) {
        StunMessage answer;
        ASSERT_TRUE(_client.Response(answer, 2000)) << copy;
        EXPECT_EQ(answer.msgHdr.id[0], 8);
        EXPECT_EQ(answer.mappedAddress.ipv4.port, _port);
    }
}

// The answer to a change-port-and-IP request arrives from the responder's second address and port,
// and Response stores that source in stunAddr; the port in the name replaces 3478. A change-port
// request keeps the address and moves only to Port2.
TEST_F(CStunTest, ChangeRequestsAreAnsweredFromTheOtherSocket)
{
    StunMessage answer;
    ASSERT_TRUE(_client.ChangePortChangeIP(Server(_responder.Port1()).c_str(), 3478, 4));
    ASSERT_TRUE(_client.Response(answer, 2000));
    EXPECT_EQ(_client.stunAddr.addr, StunResponder::kAddress2);
    EXPECT_EQ(_client.stunAddr.port, _responder.Port2());

    ASSERT_TRUE(_client.ChangePort("127.0.0.1", _responder.Port1(), 5));
    ASSERT_TRUE(_client.Response(answer, 2000));
    EXPECT_EQ(_client.stunAddr.addr, kLoopback);
    EXPECT_EQ(_client.stunAddr.port, _responder.Port2());
}

// Each request kind fails on the same name, logs its own parse error and leaves stunAddr at
// address 0, port 0xFFFF.
TEST_F(CStunTest, UnresolvableServerLeavesTheBadPortMarker)
{
    struct Case {
        StunRequest request;
        const char* text;
    };
    const Case cases[] = {
        {StunRequest::Ping, "CStun::Ping(): stunParseServerName() failed"},
        {StunRequest::ChangePort, "CStun::ChangePort(): stunParseServerName() failed"},
        {StunRequest::ChangePortChangeIP, "CStun::ChangePortChangeIP(): stunParseServerName() failed"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(_client.Send(c.request, "127.0.0.1:80", 3478, 1));
        EXPECT_TRUE(log.Has(c.text));
        EXPECT_EQ(_client.stunAddr.port, 0xFFFF);
        EXPECT_EQ(_client.stunAddr.addr, 0u);
    }
}

// An empty name or a zero default port trips Ping's assertion once each, and a null name trips the
// "name" assertion in both change requests.
TEST_F(CStunTest, MissingNamesAreReported)
{
    LogCapture log;
    EXPECT_FALSE(_client.Ping("", 3478, 1));
    EXPECT_FALSE(_client.Ping("127.0.0.1", 0, 1));
    EXPECT_EQ(log.Count(LogCapture::Assertion("pszHostName && pszHostName[0] && wDefaultPort")), 2u);
    EXPECT_FALSE(_client.ChangePort(nullptr, 3478, 1));
    EXPECT_FALSE(_client.ChangePortChangeIP(nullptr, 3478, 1));
    EXPECT_EQ(log.Count(LogCapture::Assertion("name")), 2u);
}

// After Close, SendRequest to a zero address asserts on both fields and fails to encode, and a
// later Ping fails at its SendRequest step.
TEST_F(CStunTest, SendOnAClosedSocketFails)
{
    LogCapture log;
    _client.Close();
    EXPECT_FALSE(_client.SendRequest(StunAddress4{0, 0}, false, false, 1));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("stunAddr.addr != 0")));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("stunAddr.port != 0")));
    EXPECT_TRUE(log.Has("CStun::SendRequest(): stunEncodeMessage() failed"));
    EXPECT_FALSE(_client.Ping("127.0.0.1", _responder.Port1(), 1));
    EXPECT_TRUE(log.Has("CStun::Ping(): SendRequest() failed"));
}

// With nothing sent, a 50 ms wait ends with zero bytes read. An unparsable datagram ahead of the
// real answer makes the first Response fail and the second return the answer with tag 2. After
// Close, reading fails at GetDatagram instead.
TEST_F(CStunTest, ResponseTimesOutAndRefusesGarbage)
{
    LogCapture log;
    StunMessage answer;
    EXPECT_FALSE(_client.Response(answer, 50));
    EXPECT_TRUE(log.Has("CStun::Response(): nBytesRead() is 0"));

    _responder.SetBehaviour({.garbageFirst = true});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(_client.Ping("127.0.0.1", _responder.Port1(), 2));
    EXPECT_FALSE(_client.Response(answer, 2000));
    EXPECT_TRUE(log.Has("CStun::Response(): stunParseMessage() failed"));
    EXPECT_TRUE(_client.Response(answer, 2000));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.msgHdr.id[0], 2);

    _client.Close();
    EXPECT_FALSE(_client.Response(answer, 50));
    EXPECT_TRUE(log.Has("CStun::Response(): m_socket.GetDatagram() failed"));
}

TEST_F(CStunTest, SendMsgResendsUntilAnsweredAndSkipsOtherTags)
{
    LogCapture log;
    StunMessage answer;
    // A stale answer with another tag waits in the socket.
    ASSERT_TRUE(_client.Ping("127.0.0.1", _responder.Port1(), 9));
    _responder.SetBehaviour({.copies = 2});
    // SendMsg with tag 1 must pass over the waiting tag-9 answer and return an answer whose first
    // id byte is 1.
    ASSERT_TRUE(_client.SendMsg(StunRequest::Ping, "127.0.0.1", _responder.Port1(), 1, answer));
    EXPECT_EQ(answer.msgHdr.id[0], 1);
    EXPECT_EQ(answer.mappedAddress.ipv4.port, _port);
    EXPECT_TRUE(log.Has("SendMsg(): returning true"));
    // SendMsg writes its separator line before any other line.
    EXPECT_EQ(log.Records().front().message, "SendMsg(): =============================================");
}

TEST_F(CStunTest, SendMsgGivesUpAfterTwoSecondsOfResending)
{
    LogCapture log;
    _responder.SetBehaviour({.answer = false});
    StunMessage answer;
    EXPECT_FALSE(_client.SendMsg(StunRequest::ChangePort, "127.0.0.1", _responder.Port1(), 5, answer));
    EXPECT_TRUE(log.Has("SendMsg(): bResponse is FALSE"));
    // A failed SendMsg leaves the answer without a mapped address.
    EXPECT_FALSE(answer.hasMappedAddress);
    // One send and one resend after every empty 250 ms wait, never more.
    EXPECT_GE(_responder.RequestCount(), 2);
    // Two seconds at 250 ms per wait allows eight waits, so the count tops out at one send plus
    // eight resends, 9, and is at least 2.
    EXPECT_LE(_responder.RequestCount(), 9);
}

TEST_F(CStunTest, SendMsgReportsTheRequestThatCouldNotBeSent)
{
    struct Case {
        StunRequest request;
        const char* text;
    };
    const Case cases[] = {
        {StunRequest::Ping, "SendMsg(): Ping() returned false"},
        {StunRequest::ChangePort, "SendMsg(): ChangePort() returned false"},
        {StunRequest::ChangePortChangeIP, "SendMsg(): ChangePortChangeIP() returned false"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        StunMessage answer;
        // The .invalid domain never resolves, so each request kind fails before sending, and
        // SendMsg names the call that returned false.
        EXPECT_FALSE(_client.SendMsg(c.request, "no-such-host.invalid", 3478, 1, answer));
        EXPECT_TRUE(log.Has(c.text));
    }
}

TEST_F(CStunTest, HairpinProbeSeesTheOtherClientsRequest)
{
    CStun other;
    uint16_t port = 0;
    uint32_t address = 0;
    ASSERT_TRUE(other.Bind(port, address));
    // The static Ping takes two clients with their addresses and ports, and it succeeds when both
    // are bound on loopback.
    EXPECT_TRUE(CStun::Ping(_client, kLoopback, _port, other, kLoopback, port));

    // Nothing comes back from an address that drops everything.
    CStun lonely;
    uint16_t lonelyPort = 0;
    ASSERT_TRUE(lonely.Bind(lonelyPort, address));
    EXPECT_FALSE(CStun::Ping(_client, kLoopback, _port, lonely, 0x7F000003, 9));
}

} // namespace
