/*
 * Exercises the NAT detection run end to end against a local StunResponder that listens on two
 * loopback addresses and two ports. Most tests use a fixture that starts the responder. They
 * either call CNatDiagnostics::DoTests directly, to inspect the six NatTestRecords and the hairpin
 * flag, or call DetectNatCategory for the folded category. Captured log lines show which bind
 * attempts ran, which request failed and whether the no-NAT line was written. An injected PortDraw
 * replaces the random port draw, so bind retries can be steered onto ports held busy by other
 * sockets.
 */
#include "nat/CNatDiagnostics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nat/NatDiag.h"
#include "nat/StunResponder.h"
#include "nat/TPUdpSocket.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;
using tpn_test::StunResponder;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Server 1 is 127.0.0.2 and server 2 127.0.0.1, so that the requests of
// tests 4-6 go to the responder's first address, like to a real server's.
class NatTestsAgainstResponder : public testing::Test {
protected:
    // Without a listening responder every request would only time out, so the test stops here
    // instead.
    void SetUp() override { ASSERT_TRUE(_responder.IsListening()); }

    // Local address 0 leaves the choice of interface to the bind, and the responder's two ports
    // are passed as the two servers' ports.
    NatCategory Detect()
    {
        return DetectNatCategory(0, "127.0.0.2", _responder.Port1(), "127.0.0.1", _responder.Port2());
    }

    // Owns both listening sockets for the test's lifetime; SetBehaviour on it changes how later
    // requests are answered.
    StunResponder _responder;
};

// A draw of 0 maps to port 5000 and the largest draw, 32767, maps to 65000, with the midpoint
// 16383 landing on 34999, so every drawn port stays within 5000..65000.
TEST(NatPortFormula, DrawsSpanFiveThousandToSixtyFiveThousand)
{
    EXPECT_EQ(natPortFromDraw(0), 5000);
    EXPECT_EQ(natPortFromDraw(16383), 34999);
    EXPECT_EQ(natPortFromDraw(32767), 65000);
}

// On loopback nothing rewrites addresses, so each of the six records must map to the host's own
// address and local port. The run also sends exactly six successful requests and binds each socket
// once, at its first port.
TEST_F(NatTestsAgainstResponder, HostAnsweredAsItselfIsNoNat)
{
    LogCapture log;
    NatTestRecords records;
    bool hairpin = false;
    ASSERT_TRUE(CNatDiagnostics::DoTests("127.0.0.2", "127.0.0.1", 0, _responder.Port1(), _responder.Port2(), records,
                                         hairpin));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].testNumber, i + 1);
        EXPECT_EQ(records[i].hostAddress, kLoopback); // the route's source, not the host name's address
        EXPECT_EQ(records[i].mappedAddress, kLoopback);
        EXPECT_EQ(records[i].mappedPort, records[i].localPort);
    }
    EXPECT_EQ(records[0].serverAddress, StunResponder::kAddress2);
    EXPECT_EQ(records[3].serverAddress, StunResponder::kAddress2); // answered from the other address and port
    EXPECT_EQ(records[3].serverPort, _responder.Port1());
    EXPECT_EQ(records[4].serverAddress, StunResponder::kAddress1);
    EXPECT_EQ(records[4].serverPort, _responder.Port1());
    EXPECT_EQ(records[5].serverPort, _responder.Port2());
    // Loopback delivers the hairpin probe between the two local sockets, so the flag comes back
    // true.
    EXPECT_TRUE(hairpin);
    EXPECT_EQ(log.Count("SendMsg(): returning true"), 6u);
    EXPECT_EQ(log.Count("CNatDiagnostics::DoTests: socketA.Bind() succeeded."), 1u);
    EXPECT_EQ(log.Count("CNatDiagnostics::DoTests: socketB.Bind() succeeded."), 1u);

    // Detect repeats the whole sequence and folds it into a category: 0x1011 is what a host
    // answered as itself yields, and the no-NAT line names both servers and both ports.
    LogCapture detect;
    EXPECT_EQ(Detect(), 0x1011);
    const std::string noNat = "No NAT detected when testing against STUN servers <127.0.0.2> & <127.0.0.1> at port "
                              + std::to_string(_responder.Port1()) + " & " + std::to_string(_responder.Port2());
    EXPECT_TRUE(detect.Has(noNat));
}

TEST_F(NatTestsAgainstResponder, SocketBStartsOnTheNextPort)
{
    LogCapture log;
    NatTestRecords records;
    bool hairpin = false;
    int draws = 0;
    // The draw counts its calls, which proves that socket B takes no draw of its own.
    const CNatDiagnostics::PortDraw draw = [&draws] {
        ++draws;
        return 3000; // a port no other test here blocks
    };
    ASSERT_TRUE(CNatDiagnostics::DoTests("127.0.0.2", "127.0.0.1", 0, _responder.Port1(), _responder.Port2(), records,
                                         hairpin, draw));
    // Socket A binds the port the draw maps to and socket B the port right above it, so the local
    // ports of test 1 (socket A) and test 6 (socket B) differ by one.
    const int port = natPortFromDraw(3000);
    EXPECT_TRUE(log.Has("CNatDiagnostics::DoTests: socketA.Bind() started on port " + std::to_string(port) + "."));
    EXPECT_TRUE(log.Has("CNatDiagnostics::DoTests: socketB.Bind() started on port " + std::to_string(port + 1) + "."));
    EXPECT_EQ(records[0].localPort, port);
    EXPECT_EQ(records[5].localPort, port + 1);
    EXPECT_EQ(draws, 1);
}

// The log lines of one socket's binding, in order.
std::vector<std::string> bindLines(const LogCapture& log, const std::string& socket)
{
    std::vector<std::string> lines;
    for (const std::string& message : log.Messages()) {
        if (message.find(socket + ".Bind()") != std::string::npos)
            lines.push_back(message);
    }
    return lines;
}

// Twelve ports are held busy: the six that socket A draws, socket B's first port and the five
// draws B retries on. Both sockets therefore use up their retries, log a failure and still succeed
// on any free port. Every record must then still show a working local port that maps to itself.
TEST_F(NatTestsAgainstResponder, BusyPortsAreRetriedFiveTimesThenAnyPortIsTaken)
{
    // A's first port and the next five draws are taken, then B's first port
    // (one above A's first) and the five draws after that.
    const std::vector<int> drawsA = {100, 200, 300, 400, 500, 600};
    const std::vector<int> drawsB = {700, 800, 900, 1000, 1100};
    std::vector<int> sequence = drawsA;
    sequence.insert(sequence.end(), drawsB.begin(), drawsB.end());
    std::vector<uint16_t> busy;
    for (int draw : sequence)
        busy.push_back(static_cast<uint16_t>(natPortFromDraw(draw)));
    busy.push_back(static_cast<uint16_t>(natPortFromDraw(100) + 1));
    // The blockers stay open until the test returns, keeping those ports busy through the whole
    // run.
    std::vector<TPUdpSocket> blockers(busy.size());
    for (size_t i = 0; i < busy.size(); ++i)
        ASSERT_TRUE(blockers[i].OpenPort(0, busy[i])) << busy[i];
    size_t next = 0;
    // Returns the scripted draws in order, then 2000 once the script is used up.
    const CNatDiagnostics::PortDraw draw = [&] { return next < sequence.size() ? sequence[next++] : 2000; };

    LogCapture log;
    NatTestRecords records;
    bool hairpin = false;
    ASSERT_TRUE(CNatDiagnostics::DoTests("127.0.0.2", "127.0.0.1", 0, _responder.Port1(), _responder.Port2(), records,
                                         hairpin, draw));
    EXPECT_EQ(next, sequence.size()); // the port drawn after a fifth failure is not tried
    EXPECT_EQ(log.Count("CStun::Bind(): m_socket.OpenPort() failed"), 10u);

    // Socket A's expected log: its first port, five retries on the next draws, the failure, then
    // success on any port.
    std::vector<std::string> expectedA = {"CNatDiagnostics::DoTests: socketA.Bind() started on port "
                                          + std::to_string(natPortFromDraw(100)) + "."};
    for (size_t i = 1; i < drawsA.size(); ++i)
        expectedA.push_back("CNatDiagnostics::DoTests: socketA.Bind() retry on port "
                            + std::to_string(natPortFromDraw(drawsA[i])) + ".");
    expectedA.push_back("CNatDiagnostics::DoTests: socketA.Bind() failed.");
    expectedA.push_back("CNatDiagnostics::DoTests: socketA.Bind() succeeded.");
    EXPECT_EQ(bindLines(log, "socketA"), expectedA);

    // B starts one above A's first port, whatever port A ended on.
    std::vector<std::string> expectedB = {"CNatDiagnostics::DoTests: socketB.Bind() started on port "
                                          + std::to_string(natPortFromDraw(100) + 1) + "."};
    // Socket B's retry and failure lines are worded differently from A's ("retry port", and
    // "DoTests():" with no final period), and the expected lines copy that wording exactly.
    for (int drawB : drawsB)
        expectedB.push_back("CNatDiagnostics::DoTests: socketB.Bind() retry port " + std::to_string(natPortFromDraw(drawB))
                            + ".");
    expectedB.push_back("CNatDiagnostics::DoTests(): socketB.Bind() failed");
    expectedB.push_back("CNatDiagnostics::DoTests: socketB.Bind() succeeded.");
    EXPECT_EQ(bindLines(log, "socketB"), expectedB);

    // The fallback sockets carried all six tests: no record has a zero local port, and loopback
    // maps each port to itself.
    for (const NatTestRecord& record : records) {
        EXPECT_NE(record.localPort, 0);
        EXPECT_EQ(record.mappedPort, record.localPort);
    }
}

// With change-IP requests ignored the run yields 0x1021, and with both change-IP and change-port
// ignored it yields 0x1041. Three copies of each answer led by an unparsable datagram still give
// 0x1011, so duplicates and garbage do not shift the category.
TEST_F(NatTestsAgainstResponder, FilteringIsReadFromTestsFourAndFive)
{
    struct Case {
        StunResponder::Behaviour behaviour;
        NatCategory expected;
    };
    const Case cases[] = {
        {{.honourChangeIp = false}, 0x1021},
        {{.honourChangeIp = false, .honourChangePort = false}, 0x1041},
        {{.copies = 3, .garbageFirst = true}, 0x1011},
    };
    for (const Case& c : cases) {
        _responder.SetBehaviour(c.behaviour);
        // Whatever is written to stderr during the run is captured and discarded.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Detect(), c.expected);
        testing::internal::GetCapturedStderr();
    }
}

// The responder reports a mapped address other than the host's, so the category is the same 0x1011
// as no NAT, but the no-NAT line must not be logged; only the log tells the two apart.
TEST_F(NatTestsAgainstResponder, ConeBehindAPublicAddressIsNotNoNat)
{
    LogCapture log;
    _responder.SetBehaviour({.mappedAddress = 0xC000020A});
    EXPECT_EQ(Detect(), 0x1011);
    EXPECT_EQ(log.CountContaining("No NAT detected"), 0u);
}

// With nothing answering on port 2, test 2 fails and the run returns 2. The log names that failure
// by its 0-based index, 1, with zero mapped address and port.
TEST_F(NatTestsAgainstResponder, UnansweredSecondTestFailsTheRun)
{
    LogCapture log;
    _responder.SetBehaviour({.answerOnPort2 = false});
    EXPECT_EQ(Detect(), 2);
    EXPECT_TRUE(log.Has("NAT may restrict follow on packets to different ports: socketA.SendMsg() failed."));
    EXPECT_TRUE(log.Has("NAT test 1 failed with NAT Address 0:0"));
}

// With no answers at all, every one of the six requests fails, each test logs its own hint, and
// the first record, index 0, is reported as failed.
TEST_F(NatTestsAgainstResponder, SilentServersMeanBlockedUdp)
{
    LogCapture log;
    _responder.SetBehaviour({.answer = false});
    EXPECT_EQ(Detect(), 2);
    for (const char* text : {"UDP may be blocked: socketA.SendMsg() failed.",
                             "NAT may restrict follow on packets to different ports: socketA.SendMsg() failed.",
                             "NAT may restrict follow on packets to different IP addresses: socketA.SendMsg() failed.",
                             "Test 4: socketA.SendMsg() failed."})
        EXPECT_EQ(log.Count(text), 1u) << text;
    // Tests 5 and 6 share their text.
    EXPECT_EQ(log.Count("Test 5: socketB.SendMsg() failed."), 2u);
    EXPECT_EQ(log.Count("SendMsg(): bResponse is FALSE"), 6u);
    EXPECT_TRUE(log.Has("NAT test 0 failed with NAT Address 0:0"));
}

// The ":port" suffix on each server name wins over the 3478 and 3479 passed as ports.
TEST_F(NatTestsAgainstResponder, PortSuffixOverridesTheConfiguredPort)
{
    const std::string server1 = "127.0.0.2:" + std::to_string(_responder.Port1());
    const std::string server2 = "127.0.0.1:" + std::to_string(_responder.Port2());
    EXPECT_EQ(DetectNatCategory(0, server1.c_str(), 3478, server2.c_str(), 3479), 0x1011);
}

// A null server name or a zero port is refused before any socket is bound: DoTests returns false,
// DetectNatCategory returns 0xFFFF, and each refused call logs an assertion.
TEST(NatTests, MissingArgumentsAreRefused)
{
    LogCapture log;
    NatTestRecords records;
    bool hairpin = true;
    EXPECT_FALSE(CNatDiagnostics::DoTests(nullptr, "b", 0, 3478, 3479, records, hairpin));
    EXPECT_FALSE(CNatDiagnostics::DoTests("a", "b", 0, 3478, 0, records, hairpin));
    EXPECT_EQ(log.Count(LogCapture::Assertion("false")), 2u);
    EXPECT_EQ(log.Count("pSTUN01 == NULL || wSTUN01port == 0 || pSTUN02 == NULL ||wSTUN02port == 0"), 2u);

    // Clear drops the lines above, so only DetectNatCategory's assertions are counted.
    log.Clear();
    EXPECT_EQ(DetectNatCategory(0, "a", 0, "b", 3479), 0xFFFF);
    EXPECT_EQ(DetectNatCategory(0, "a", 3478, nullptr, 3479), 0xFFFF);
    EXPECT_EQ(log.Count(LogCapture::Assertion("false")), 2u);
}

TEST(NatTests, NoSocketCanBeBoundAtAll)
{
    LogCapture log;
    // 192.0.2.1 is no address of this host: every bind fails, also on port 0.
    EXPECT_EQ(DetectNatCategory(0xC0000201, "127.0.0.2", 3478, "127.0.0.1", 3479), 0xFFFF);
    // The first port, five retries and the port-0 fallback all fail, the run is reported as unable
    // to test, and socket B is never tried.
    EXPECT_EQ(log.CountContaining("CNatDiagnostics::DoTests: socketA.Bind() retry on port "), 5u);
    EXPECT_TRUE(log.Has("CNatDiagnostics::DoTests: socketA.Bind() failed."));
    EXPECT_TRUE(log.Has("CNatDiagnostics::DoTests: socketA.Bind( 0 ) FAILED"));
    EXPECT_TRUE(log.Has("Unable to Test NAT against STUN servers <127.0.0.2> & <127.0.0.1> at port 3478 & 3479"));
    EXPECT_EQ(log.CountContaining("socketB"), 0u);
}

} // namespace
