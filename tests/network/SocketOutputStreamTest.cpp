/*
 * Tests SocketOutputStream on real loopback connections: attaching a socket, sizing its send
 * buffer, blocking writes, non-blocking WriteSome, and what happens once the peer is gone. A
 * stream writes only after AttachSocket succeeds. Attaching reads the socket's send buffer size,
 * tries to raise it when it is small, and turns off O_NONBLOCK. RefusingSocketOutputStream
 * overrides the buffer-size hook to record each requested size and refuse the large ones, so the
 * step-down sequence can be checked without special privileges. Error paths are checked through
 * exact captured log lines. The broken-pipe tests run under the default SIGPIPE action, so an
 * unhandled signal would end the program.
 */
#include "network/SocketOutputStream.h"

#include "network/LoopbackSockets.h"
#include "support/BrokenPipeAction.h"
#include "support/LogCapture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

using tpn_test::ConnectedSockets;
using tpn_test::LogCapture;

// Reports the kernel's value, which on Linux is double what was set; if getsockopt fails, the
// result stays 0.
int sendBufferSize(int socket)
{
    int size = 0;
    socklen_t length = sizeof(size);
    getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &length);
    return size;
}

// Linux doubles the value set (for its own bookkeeping) and reports that.
void setSendBufferSize(int socket, int size)
{
    ASSERT_EQ(0, setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)));
}

// Records every size the stream asks for and refuses those above `largestAccepted`.
class RefusingSocketOutputStream : public SocketOutputStream {
public:
    explicit RefusingSocketOutputStream(int largestAccepted) : _largestAccepted(largestAccepted) {}
    std::vector<int> requested;

protected:
    // Returns an errno value, with 0 meaning success. Sizes above _largestAccepted get EPERM
    // without touching the socket; the rest go to the real setter.
    int WriteSendBufferSize(int size) override
    {
        requested.push_back(size);
        return size > _largestAccepted ? EPERM : SocketOutputStream::WriteSendBufferSize(size);
    }

private:
    int _largestAccepted;
};

TEST(SocketOutputStreamTest, AttachRefusesTheNullSocket)
{
    LogCapture log;
    SocketOutputStream stream;
    // -1 is refused outright and leaves the stream unwritable.
    EXPECT_FALSE(stream.AttachSocket(-1));
    EXPECT_EQ(1u, log.Count("SocketOutputStream: cannot attach null socket"));
    EXPECT_FALSE(stream.IsWritable());
}

TEST(SocketOutputStreamTest, AttachRefusesASecondSocketAndAClosedStream)
{
    LogCapture log;
    ConnectedSockets first;
    ConnectedSockets second;
    SocketOutputStream stream;
    ASSERT_TRUE(stream.AttachSocket(first.ReleaseClient()));
    // The first stream now owns the released client, so a second attach fails. So does attaching
    // to a stream that was closed without ever being attached; both log the same message.
    EXPECT_FALSE(stream.AttachSocket(second.Client()));

    SocketOutputStream closed;
    closed.Close();
    EXPECT_FALSE(closed.AttachSocket(second.Client()));
    EXPECT_EQ(2u, log.Count("SocketOutputStream: cannot attach socket more than once"));
    stream.Close();
}

TEST(SocketOutputStreamTest, AttachFailsWhenTheBufferSizeCannotBeRead)
{
    LogCapture log;
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    SocketOutputStream stream;
    // A pipe end is not a socket, so reading SO_SNDBUF fails with ENOTSOCK. The descriptor is
    // still held, since the later write message names it and Close closes it.
    EXPECT_FALSE(stream.AttachSocket(pipeEnds[1]));
    EXPECT_EQ(1u, log.Count("SocketOutputStream: cannot get buffer size with error " +
                            std::to_string(ENOTSOCK)));
    EXPECT_FALSE(stream.IsWritable());
    const unsigned char byte = 1;
    EXPECT_FALSE(stream.Write(&byte, 1));
    EXPECT_EQ(1u, log.Count("SocketOutputStream(socket=" + std::to_string(pipeEnds[1]) +
                            "): socket has errors. Fail to write"));
    stream.Close(); // closes pipeEnds[1]
    close(pipeEnds[0]);
}

TEST(SocketOutputStreamTest, AttachRaisesASmallSendBufferAndMakesTheSocketBlocking)
{
    ConnectedSockets sockets;
    setSendBufferSize(sockets.Client(), 4096);
    // A 4096 request is reported back as 8192. O_NONBLOCK is set here so the test can see
    // AttachSocket clear it.
    fcntl(sockets.Client(), F_SETFL, fcntl(sockets.Client(), F_GETFL) | O_NONBLOCK);
    SocketOutputStream stream;
    ASSERT_TRUE(stream.AttachSocket(sockets.Client()));
    // The reported 8192 is raised: 131072 is requested, GetSendSize gives 131072, and the kernel
    // reports the doubled 262144.
    EXPECT_EQ(131072, stream.GetSendSize());
    EXPECT_EQ(2 * 131072, sendBufferSize(sockets.Client()));
    EXPECT_EQ(0, fcntl(sockets.Client(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(stream.IsWritable());
}

TEST(SocketOutputStreamTest, AttachKeepsASendBufferOf262144)
{
    ConnectedSockets sockets;
    setSendBufferSize(sockets.Client(), 131072);
    // Setting 131072 is reported as 262144, which is already large enough, so no size is requested
    // and GetSendSize keeps the reported 262144.
    ASSERT_EQ(262144, sendBufferSize(sockets.Client()));
    RefusingSocketOutputStream stream(1 << 30);
    ASSERT_TRUE(stream.AttachSocket(sockets.Client()));
    EXPECT_TRUE(stream.requested.empty());
    EXPECT_EQ(262144, stream.GetSendSize());
    EXPECT_EQ(262144, sendBufferSize(sockets.Client()));
}

TEST(SocketOutputStreamTest, RefusedSizesAreLoggedAndTheNextSmallerOneIsTried)
{
    LogCapture log;
    ConnectedSockets sockets;
    setSendBufferSize(sockets.Client(), 4096); // reported as 8192
    RefusingSocketOutputStream stream(32768);
    ASSERT_TRUE(stream.AttachSocket(sockets.Client()));
    // Starting from the reported 8192, requests halve from 131072. 131072 and 65536 exceed 32768,
    // so both are refused and logged; 32768 is accepted and becomes the send size.
    EXPECT_EQ((std::vector<int>{131072, 65536, 32768}), stream.requested);
    EXPECT_EQ(32768, stream.GetSendSize());
    EXPECT_EQ(2u, log.Count("SocketOutputStream: cannot increase buffer size " + std::to_string(EPERM)));
}

TEST(SocketOutputStreamTest, EveryRefusalKeepsTheCurrentSize)
{
    ConnectedSockets sockets;
    setSendBufferSize(sockets.Client(), 4096);
    RefusingSocketOutputStream stream(0);
    ASSERT_TRUE(stream.AttachSocket(sockets.Client()));
    // With every request refused, the halving stops at 16384, the last size above the current
    // 8192, and the send size stays at 8192.
    EXPECT_EQ((std::vector<int>{131072, 65536, 32768, 16384}), stream.requested);
    EXPECT_EQ(8192, stream.GetSendSize());
}

TEST(SocketOutputStreamTest, WriteSendsEveryByteInPiecesOfTheSendSize)
{
    ConnectedSockets sockets;
    setSendBufferSize(sockets.Client(), 4096);
    // With an 8192-byte send size, 50000 bytes go out as six full pieces of 8192 and one of 848.
    RefusingSocketOutputStream stream(0); // send size 8192: several pieces
    ASSERT_TRUE(stream.AttachSocket(sockets.Client()));
    std::vector<unsigned char> data(50000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(stream.Write(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(50000u, stream.GetBytesWritten());
    std::string received = sockets.ServerReceives(data.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), received);
    // A zero-length write succeeds and adds nothing to the count.
    EXPECT_TRUE(stream.Write(data.data(), 0));
    EXPECT_EQ(50000u, stream.GetBytesWritten());
}

TEST(SocketOutputStreamTest, WriteRefusesWithoutSocketAfterCloseAndWithoutData)
{
    LogCapture log;
    const unsigned char byte = 1;
    SocketOutputStream unattached;
    EXPECT_FALSE(unattached.Write(&byte, 1));
    EXPECT_EQ(1u, log.Count("SocketOutputStream(socket=-1): socket not attached. Fail to write"));

    ConnectedSockets sockets;
    SocketOutputStream stream;
    ASSERT_TRUE(stream.AttachSocket(sockets.ReleaseClient()));
    // A null data pointer trips an assertion naming `data` instead of being written.
    EXPECT_FALSE(stream.Write(nullptr, 1));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("data")));
    stream.Close();
    // Closing twice is allowed; after close, the log names the socket as -1.
    stream.Close();
    EXPECT_TRUE(stream.IsClosed());
    EXPECT_FALSE(stream.IsWritable());
    EXPECT_FALSE(stream.Write(&byte, 1));
    EXPECT_EQ(1u, log.Count("SocketOutputStream(socket=-1): socket closed. Fail to write"));
}

TEST(SocketOutputStreamTest, WritingToAPeerThatClosedFailsWithoutSigpipe)
{
    // With the default action a SIGPIPE would end this test program.
    tpn_test::DefaultBrokenPipeAction defaultAction;
    LogCapture log;
    ConnectedSockets sockets;
    SocketOutputStream stream;
    int socket = sockets.Client();
    ASSERT_TRUE(stream.AttachSocket(sockets.ReleaseClient()));
    sockets.ServerSends("unread"); // closing with unread data resets the connection
    sockets.CloseServer();

    std::vector<unsigned char> data(4096, 0x55);
    bool written = true;
    // The first writes may still land in the local buffer before the reset arrives, so the loop
    // writes up to 100 times until one fails. Whether the logged error is EPIPE or ECONNRESET
    // depends on when the reset is noticed.
    for (int attempt = 0; attempt < 100 && written; ++attempt)
        written = stream.Write(data.data(), static_cast<int>(data.size()));
    EXPECT_FALSE(written);
    EXPECT_FALSE(stream.IsWritable());
    std::string prefix = "SocketOutputStream(socket=" + std::to_string(socket) + "): fail to write 4096 bytes with error ";
    bool found = log.Has(prefix + std::to_string(EPIPE)) || log.Has(prefix + std::to_string(ECONNRESET));
    EXPECT_TRUE(found);
    stream.Close();
}

} // namespace

namespace {

TEST(SocketOutputStreamTest, WriteSomeTakesWhatTheSocketHoldsWithoutWaiting)
{
    tpn_test::DefaultBrokenPipeAction defaultAction;
    ConnectedSockets sockets;
    SocketOutputStream stream;
    ASSERT_TRUE(stream.AttachSocket(sockets.ReleaseClient()));
    // 8 MiB is meant to exceed what the connection can buffer while nobody reads, so WriteSome
    // reaches the point where it takes nothing.
    std::vector<unsigned char> data(8 * 1048576);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 13);
    // Nobody reads: the socket takes its buffers' worth, then nothing, at once.
    size_t taken = 0;
    int count = 0;
    // WriteSome returns the number of bytes taken, 0 when the socket has no room, and -1 on
    // failure; the loop stops at the first 0.
    while ((count = stream.WriteSome(data.data() + taken, static_cast<int>(data.size() - taken))) > 0)
        taken += static_cast<size_t>(count);
    EXPECT_EQ(0, count);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, data.size());
    // WaitWritable returns false when no room appears within the given milliseconds.
    EXPECT_FALSE(stream.WaitWritable(50)) << "no room while the reader sleeps";
    EXPECT_EQ(taken, stream.GetBytesWritten());
    // The reader drains it: room again, and the bytes arrive in order.
    // Megabytes under a sanitizer on a loaded machine take seconds to arrive;
    // a mismatch is reported by size and place, never by printing them.
    std::string received = sockets.ServerReceives(taken, 60000);
    EXPECT_TRUE(stream.WaitWritable(1000));
    EXPECT_GT(stream.WriteSome(data.data() + taken, 1000), 0);
    ASSERT_EQ(taken, received.size());
    // Bytes are compared as unsigned values, because received holds char and data holds unsigned
    // char; only the offset of the first difference is reported.
    const auto mismatch = std::mismatch(received.begin(), received.end(), data.begin(),
                                        [](char got, unsigned char sent) { return static_cast<unsigned char>(got) == sent; });
    EXPECT_TRUE(mismatch.first == received.end()) << "first wrong byte at " << (mismatch.first - received.begin());
    // A peer that went away makes it fail, and stay failed.
    sockets.ServerSends("unread");
    sockets.CloseServer();
    int result = 0;
    // A 0 result means the buffer is full, not that the peer is gone. So the loop waits briefly
    // for room and tries again, up to 100 times, until -1 appears.
    for (int attempt = 0; attempt < 100 && result >= 0; ++attempt) {
        result = stream.WriteSome(data.data(), 4096);
        if (result == 0)
            (void)stream.WaitWritable(10);
    }
    EXPECT_EQ(-1, result);
    EXPECT_FALSE(stream.IsWritable());
    // Once the stream has failed, even a one-byte write returns -1 at once.
    EXPECT_EQ(-1, stream.WriteSome(data.data(), 1));
}

} // namespace
