/*
 * Checks the length-prefixed string reads and writes of TcpStringIO over a connected loopback
 * socket pair, with the test acting as the peer through the server end. Read cases in a parameter
 * table set what the peer sends, whether it closes and the time limit, then compare the result
 * code, the text and the captured log. Other tests drive the lower-level calls directly: Select,
 * ReadMessage, PrepareOutboundString, WriteOutboundBuffer and Reset. Those tests show that a
 * finished message is kept until Reset, that an abort callback is polled while waiting, that
 * over-long text is refused both ways, and that write failures are reported as errors.
 */
#include "network/TcpStringIO.h"

#include "network/LoopbackSockets.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <ostream>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>

namespace {

using tpn_test::ConnectedSockets;
using tpn_test::LogCapture;

// Puts a two-byte big-endian length before the text, high byte first. For example, 4096 characters
// get the prefix 0x10 0x00 and 8 characters get 0x00 0x08.
std::string framed(const std::string& text)
{
    std::string bytes;
    bytes += static_cast<char>(text.size() >> 8);
    bytes += static_cast<char>(text.size() & 0xff);
    return bytes + text;
}

// What the peer does before the reader runs, and what the reader must see.
struct ReadCase {
    const char* name;
    std::string peerSends;
    bool peerCloses;
    int limitMs;
    int expectedCode;
    std::string expectedText;
    const char* expectedLog; // "" when nothing is logged
};

// Keeps the registered test names short and stable (no byte dump of the case).
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class TcpStringIOReadTest : public ::testing::TestWithParam<ReadCase> {};

// The text starts as "stale", so each case that expects "" also shows that a read which does not
// finish leaves the output empty rather than unchanged. A named log line must appear exactly once,
// and a case with no log line must leave no records at all.
TEST_P(TcpStringIOReadTest, ReadStringBlockingGivesTheResultCode)
{
    const ReadCase& c = GetParam();
    LogCapture log;
    ConnectedSockets sockets;
    sockets.ServerSends(c.peerSends);
    if (c.peerCloses)
        sockets.CloseServer();

    TcpStringIO io(sockets.Client());
    std::string text = "stale";
    EXPECT_EQ(c.expectedCode, io.ReadStringBlocking(c.limitMs, text, nullptr));
    EXPECT_EQ(c.expectedText, text);
    if (*c.expectedLog != '\0')
        EXPECT_EQ(1u, log.Count(c.expectedLog));
    else
        EXPECT_EQ(0u, log.Records().size());
}

// This is the longest text the cases accept; TooLong's prefix 0x10 0x01 announces 4097 bytes, one
// more than this.
const std::string kFullText(4096, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpStringIOReadTest,
    ::testing::Values(
        ReadCase{"EmptyMessage", std::string("\0\0", 2), false, 5000, TcpStringIO::kDone, "", ""},
        ReadCase{"ShortMessage", framed("<hello/>"), false, 5000, TcpStringIO::kDone, "<hello/>", ""},
        ReadCase{"LimitLength", framed(kFullText), false, 5000, TcpStringIO::kDone, kFullText, ""},
        ReadCase{"TooLong", std::string("\x10\x01", 2), false, 5000, TcpStringIO::kError, "",
                 "ReadMessage(): incoming string is too long: 4097"},
        ReadCase{"ClosedAfterOneSizeByte", std::string("\0", 1), true, 30000,
                 TcpStringIO::kPeerClosed, "", ""},
        ReadCase{"ClosedInText", framed("abcdef").substr(0, 5), true, 30000,
                 TcpStringIO::kPeerClosed, "", ""},
        ReadCase{"ClosedAfterWholeMessage", framed("abc"), true, 30000, TcpStringIO::kDone, "abc",
                 ""},
        ReadCase{"NothingArrives", "", false, 200, TcpStringIO::kTimeout, "", ""},
        ReadCase{"PartialMessageTimesOut", framed("abcdef").substr(0, 4), false, 200,
                 TcpStringIO::kTimeout, "", ""},
        ReadCase{"ZeroLimit", framed("abc"), false, 0, TcpStringIO::kTimeout, "", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The prefix plus "piecewise" is 11 bytes. Select waits up to 2000 ms for each byte to become
// readable, and ReadMessage must report kWouldBlock after bytes 0 to 9 and kDone only after byte
// 10.
TEST(TcpStringIOTest, MessageDeliveredByteByByteIsAssembledOneReceiveAtATime)
{
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    std::string bytes = framed("piecewise");
    for (size_t i = 0; i < bytes.size(); ++i) {
        sockets.ServerSends(bytes.substr(i, 1));
        ASSERT_EQ(TcpStringIO::kDone, io.Select(true, 2000));
        int expected = i + 1 < bytes.size() ? TcpStringIO::kWouldBlock : TcpStringIO::kDone;
        ASSERT_EQ(expected, io.ReadMessage()) << "after byte " << i;
    }
    EXPECT_EQ("piecewise", io.GetReadString());
}

TEST(TcpStringIOTest, ByteByByteDeliveryFromAnotherThreadCompletesTheBlockingRead)
{
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    std::string bytes = framed("slowly");
    // The sender sends the 8 framed bytes 5 ms apart, so the blocking read has to gather its
    // message over many receives.
    std::thread sender([&] {
        for (char byte : bytes) {
            sockets.ServerSends(std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string text;
    EXPECT_EQ(TcpStringIO::kDone, io.ReadStringBlocking(10000, text, nullptr));
    // The thread captures the sockets by reference, so it is joined before they go out of scope.
    sender.join();
    EXPECT_EQ("slowly", text);
}

// Both messages are already queued. While the first message is held, ReadMessage returns kDone
// without taking any bytes of the second, and only Reset lets the second be read.
TEST(TcpStringIOTest, CompleteMessageIsKeptUntilReset)
{
    ConnectedSockets sockets;
    sockets.ServerSends(framed("first") + framed("second"));
    TcpStringIO io(sockets.Client());
    std::string text;
    ASSERT_EQ(TcpStringIO::kDone, io.ReadStringBlocking(5000, text, nullptr));
    EXPECT_EQ("first", text);
    EXPECT_EQ(TcpStringIO::kDone, io.ReadMessage());
    EXPECT_EQ("first", io.GetReadString());

    io.Reset();
    ASSERT_EQ(TcpStringIO::kDone, io.ReadStringBlocking(5000, text, nullptr));
    EXPECT_EQ("second", text);
}

// No message has been read yet, so GetReadString gives "" and records a failed HasReadString()
// assertion.
TEST(TcpStringIOTest, IncompleteMessageReportsTheAssertion)
{
    LogCapture log;
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    EXPECT_EQ("", io.GetReadString());
    EXPECT_TRUE(log.Has(LogCapture::Assertion("HasReadString()")));
}

TEST(TcpStringIOTest, SocketFailureWhileReadingIsAnError)
{
    LogCapture log;
    // Receiving on a socket that never connected fails with ENOTCONN, and the test expects that
    // errno number in the log line.
    int unconnected = tpn_test::newTcpSocket();
    TcpStringIO io(unconnected);
    EXPECT_EQ(TcpStringIO::kError, io.ReadMessage());
    EXPECT_EQ(1u, log.Count("ReadMessage(): socket failure while reading message size: " +
                            std::to_string(ENOTCONN)));
    close(unconnected);
}

TEST(TcpStringIOTest, ClosedSocketIsAnErrorNotAWait)
{
    LogCapture log;
    // Descriptor -1 makes select fail with EBADF, so the read must return kError at once instead
    // of waiting out the 60000 ms limit.
    TcpStringIO io(-1);
    std::string text;
    EXPECT_EQ(TcpStringIO::kError, io.ReadStringBlocking(60000, text, nullptr));
    EXPECT_EQ(1u, log.Count("TcpStringIO::Select: Error at select(): " + std::to_string(EBADF)));
}

class CountingAbort : public TcpStringIO::AbortCallback {
public:
    CountingAbort(int pollInterval, int abortAfter) : _pollInterval(pollInterval), _abortAfter(abortAfter) {}
    int GetPollInterval() override { return _pollInterval; }
    // The count is incremented before it is compared. With abortAfter 5, calls 1 to 5 return false
    // and call 6 returns true; with abortAfter 1, only the second call aborts.
    bool ShouldAbort() override { return ++_polls > _abortAfter; }
    int Polls() const { return _polls; }

private:
    int _pollInterval;
    int _abortAfter;
    int _polls = 0;
};

// Three bytes (the prefix and one letter of text) never complete a message. With a 20 ms poll
// interval, the sixth poll aborts long before the 60000 ms limit, and the partial message is not
// kept as read text.
TEST(TcpStringIOTest, AbortCallbackIsPolledWhileNothingArrives)
{
    ConnectedSockets sockets;
    sockets.ServerSends(framed("abcdef").substr(0, 3)); // a partial message stays
    TcpStringIO io(sockets.Client());
    CountingAbort abort(20, 5);
    std::string text = "stale";
    EXPECT_EQ(TcpStringIO::kAborted, io.ReadStringBlocking(60000, text, &abort));
    EXPECT_EQ("", text);
    EXPECT_EQ(6, abort.Polls());
    EXPECT_FALSE(io.HasReadString());
}

TEST(TcpStringIOTest, AbortRequestedWhenDataIsReadyWinsOverTheMessage)
{
    ConnectedSockets sockets;
    sockets.ServerSends(framed("ready"));
    TcpStringIO io(sockets.Client());
    CountingAbort abort(1000, 1); // false at the top of the loop, true once readable
    std::string text;
    EXPECT_EQ(TcpStringIO::kAborted, io.ReadStringBlocking(5000, text, &abort));
    EXPECT_EQ("", text);
}

// 4096 characters arrive as 4098 bytes with the prefix 0x10 0x00, and an empty string arrives as
// just the two zero bytes.
TEST(TcpStringIOTest, WrittenMessageArrivesFramed)
{
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    std::string text(4096, 'y');
    ASSERT_EQ(TcpStringIO::kDone, io.WriteStringBlocking(static_cast<int>(text.size()), text.data(), 5000));
    EXPECT_EQ(framed(text), sockets.ServerReceives(text.size() + 2));

    ASSERT_EQ(TcpStringIO::kDone, io.WriteStringBlocking(0, "", 5000));
    EXPECT_EQ(std::string("\0\0", 2), sockets.ServerReceives(2));
}

// The 4097-byte text is refused before anything is prepared, so the later WriteOutboundBuffer also
// reports kError and the peer receives nothing within 100 ms.
TEST(TcpStringIOTest, TextOverTheLimitIsRefusedAndNothingIsSent)
{
    LogCapture log;
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    std::string text(4097, 'z');
    EXPECT_EQ(TcpStringIO::kError,
              io.WriteStringBlocking(static_cast<int>(text.size()), text.data(), 5000));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("stringLength <= _maxStringLength")));
    EXPECT_EQ(TcpStringIO::kError, io.WriteOutboundBuffer());
    EXPECT_EQ("", sockets.ServerReceives(1, 100));
}

// The second Prepare records the assertion but still returns true and replaces the pending text,
// so only "two" reaches the peer.
TEST(TcpStringIOTest, PreparingOverAPendingMessageReportsTheAssertion)
{
    LogCapture log;
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    ASSERT_TRUE(io.PrepareOutboundString(3, "one"));
    ASSERT_TRUE(io.PrepareOutboundString(3, "two"));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("NULL == _outboundBuffer && 0 == _outboundBufferSize")));
    ASSERT_EQ(TcpStringIO::kDone, io.WriteOutboundBuffer());
    EXPECT_EQ(framed("two"), sockets.ServerReceives(5));
}

// The outbound buffer is dropped in the same call that sends its last byte, so
// no state a caller can observe between calls counts as "sent".
TEST(TcpStringIOTest, OutboundBufferIsNeverReportedSentBetweenCalls)
{
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    // The socket is made non-blocking so that the fill loop below ends when the send buffer is
    // full instead of blocking.
    ASSERT_EQ(0, fcntl(sockets.Client(), F_SETFL, fcntl(sockets.Client(), F_GETFL) | O_NONBLOCK));
    int small = 4096;
    // A small send buffer makes the socket fill after little data.
    ASSERT_EQ(0, setsockopt(sockets.Client(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    std::string filler(65536, 'f');
    size_t queued = 0;
    while (send(sockets.Client(), filler.data(), filler.size(), MSG_NOSIGNAL) > 0)
        queued += filler.size();
    std::string text(4096, 'm');

    struct Step {
        const char* what;
        std::function<void()> action;
    };
    const Step steps[] = {
        {"nothing prepared", [] {}},
        {"prepared, nothing sent", [&] { ASSERT_TRUE(io.PrepareOutboundString(4096, text.data())); }},
        {"the socket is full", [&] { ASSERT_EQ(TcpStringIO::kWouldBlock, io.WriteOutboundBuffer()); }},
        {"the peer read everything, the rest went out", [&] {
             std::string drained;
             // Each pass reads what has arrived, waiting up to 200 ms, and then calls
             // WriteOutboundBuffer so that the pending framed message moves into the freed space.
             // The loop stops when the write reports kDone or when every byte expected has been
             // drained.
             while (drained.size() < queued + text.size() + 2) {
                 std::string part = sockets.ServerReceives(queued + text.size() + 2 - drained.size(), 200);
                 drained += part;
                 if (io.WriteOutboundBuffer() == TcpStringIO::kDone)
                     break;
             }
         }},
        {"reset", [&] { io.Reset(); }},
    };
    // IsOutboundBufferSent must be false after every step, including right after the call that
    // wrote the last byte.
    for (const Step& step : steps) {
        step.action();
        EXPECT_FALSE(io.IsOutboundBufferSent()) << step.what;
    }
}

TEST(TcpStringIOTest, WritingToAClosedPeerFailsWithoutEndingTheProcess)
{
    LogCapture log;
    ConnectedSockets sockets;
    TcpStringIO io(sockets.Client());
    // The peer closes with data still unread, so the connection is reset and later writes from the
    // client fail.
    sockets.ServerSends("unread"); // closing with unread data resets the connection
    sockets.CloseServer();
    std::string text(4096, 'w');
    int result = TcpStringIO::kDone;
    // The first writes can still succeed into the local buffer before the reset arrives, so the
    // test retries up to 100 times. It passes only if a failing write returns kError and the
    // process is not ended by SIGPIPE.
    for (int attempt = 0; attempt < 100 && result == TcpStringIO::kDone; ++attempt)
        result = io.WriteStringBlocking(static_cast<int>(text.size()), text.data(), 5000);
    EXPECT_EQ(TcpStringIO::kError, result);
    EXPECT_EQ(1u, log.CountContaining("WriteOutboundBuffer(): socket failure while writing message: "));
}

} // namespace
