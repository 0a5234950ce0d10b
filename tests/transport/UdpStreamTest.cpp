// The stream engine driven directly, without sockets or threads of its own:
// packets are handed between the halves as the connection's reader and
// writer would, with the tick count given by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "transport/UdpStreamList.h"

namespace {

using tpn_test::LogCapture;
using namespace std::chrono_literals;

// Stands in for the connection. The streams ask it whether the connection is closed and what the
// tick is, and they report to it how many packets they queue for the writer. The fields are atomic
// because streams read them from the test's async threads while the test thread changes them.
class FakeHost : public UdpStreamHost {
public:
    bool IsClosed() override { return _closed; }
    void OnPacketsQueued(int count) override { _queued += count; }
    uint32_t NowTick() override { return _now; }
    std::atomic<bool> _closed{false};
    std::atomic<int> _queued{0};
    std::atomic<uint32_t> _now{0};
};

class UdpStreamTest : public testing::Test {
protected:
    // The resources hold the addresses of the config and both pools. Those members are declared
    // before _resources, so they are built first; moving them below it would hand out pointers to
    // unbuilt objects.
    UdpStreamTest() : _inPool(882), _outPool(434), _resources{&_config, &_inPool, &_outPool} {}

    SppConfig _config;
    PacketInPool _inPool;
    PacketOutPool _outPool;
    SppUdpResources _resources;
    FakeHost _host;
};

// A receiving half on its own, with its open flag.
class StreamInTest : public UdpStreamTest {
protected:
    // Takes a packet from the receive pool and shapes it as data for stream 3, the id _in is built
    // with. The default flag makes each packet a whole message.
    UdpPacketIn* Packet(int number, std::string data = "x", uint8_t flags = PACKET_FLAG_END_OF_MESSAGE) {
        UdpPacketIn* packet = _inPool.Get();
        packet->Init(PACKET_TYPE_DATA, static_cast<int>(data.size()), data.data());
        packet->SetStreamId(3);
        packet->SetPacketNumber(number);
        packet->SetFlags(flags);
        return packet;
    }
    // Returns whether the stream wants the packet acknowledged. A packet the stream files is kept
    // by it and comes back null here. Any other packet goes back to the pool, so the pool's held
    // count shows exactly what was filed.
    bool Add(int number, std::string data = "x", uint8_t flags = PACKET_FLAG_END_OF_MESSAGE) {
        UdpPacketIn* packet = Packet(number, std::move(data), flags);
        const bool acknowledge = _in.AddPacket(packet);
        if (packet != nullptr)
            _inPool.Release(packet);
        return acknowledge;
    }
    // Reads into a buffer of the given size and checks the status. If Recv sets nothing, received
    // stays -1 and is treated as zero bytes, so the result is an empty string.
    std::string Recv(int size, int timeoutMs, int expected = SPP_OK) {
        std::string buffer(size, '\0');
        int received = -1;
        EXPECT_EQ(_in.Recv(timeoutMs, buffer.data(), size, &received), expected);
        buffer.resize(received < 0 ? 0 : received);
        return buffer;
    }

    // Declared before _in, which is built with a reference to it and reads it to know whether the
    // stream is still open.
    std::atomic<bool> _open{true};
    UdpStreamIn _in{_host, _resources, 3, _open};
};

// Distances count forward from 10 modulo 1024, so 9 is 1023 ahead. A packet up to 255 ahead is
// filed and acknowledged. One 256 to 512 ahead gets neither. One 513 or more ahead is acknowledged
// but not kept.
TEST_F(StreamInTest, ReceiveWindowFilesOnlyWhatFits) {
    struct Case {
        int number;
        bool acknowledged;
        bool filed;
    };
    // Next to deliver is 10: distances 255, 256, 512, 513 and 1023.
    const Case cases[] = {{265, true, true}, {266, false, false}, {522, false, false},
                          {523, true, false}, {9, true, false}};
    for (const Case& c : cases) {
        // Objects minus free ones is the number of packets outside the pool, which rises only when
        // the stream keeps one.
        const int heldBefore = _inPool.GetObjectCount() - _inPool.GetFreeCount();
        EXPECT_EQ(Add(c.number), c.acknowledged) << c.number;
        const int held = _inPool.GetObjectCount() - _inPool.GetFreeCount();
        EXPECT_EQ(held, heldBefore + (c.filed ? 1 : 0)) << c.number;
    }
    EXPECT_TRUE(Add(265)) << "a duplicate is acknowledged again";
}

// Packet 10 lacks the end flag, so the first Recv carries on into 11 and stops at its flag; 12 is
// a message of its own. With nothing left, a 10 ms wait ends in a time-out and an empty result.
TEST_F(StreamInTest, RecvStopsAtTheEndOfAMessage) {
    ASSERT_TRUE(Add(10, "hello ", 0));
    ASSERT_TRUE(Add(11, "world", PACKET_FLAG_END_OF_MESSAGE));
    ASSERT_TRUE(Add(12, "next", PACKET_FLAG_END_OF_MESSAGE));
    EXPECT_EQ(Recv(100, 0), "hello world");
    EXPECT_EQ(Recv(100, 0), "next");
    EXPECT_EQ(Recv(100, 10, SPP_ERROR_TIMEOUT), "");
}

// The waiting time matters only when nothing is there. Part of a message without its end flag is
// handed over at once instead of waiting 5 s for the rest.
TEST_F(StreamInTest, RecvWithATimeOutReturnsWhatIsThereWithoutWaiting) {
    ASSERT_TRUE(Add(10, "part", 0));
    EXPECT_EQ(Recv(100, 5000), "part");
}

TEST_F(StreamInTest, SmallBuffersConsumeAPacketPiecewise) {
    // Byte values run 0 to 255 and repeat, so any piece read twice or out of order shows in the
    // comparison.
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i);
    ASSERT_TRUE(Add(10, data));
    std::string joined;
    // Ten reads of 100 bytes take the whole 1000-byte packet, each read going on where the last
    // stopped within the same packet.
    for (int i = 0; i < 10; ++i)
        joined += Recv(100, 0);
    EXPECT_EQ(joined, data);
    // Once the whole packet has been read, its number is behind the next to deliver. A second copy
    // is then acknowledged but not kept, and every packet is back in the pool.
    EXPECT_TRUE(Add(10)) << "packet 10 was delivered";
    EXPECT_EQ(_inPool.GetObjectCount(), _inPool.GetFreeCount());
}

TEST_F(StreamInTest, EndOfStreamGivesTheDataThen50) {
    // The end of stream comes as an empty packet after the data. Recv waits without limit here,
    // yet it returns the data first, then SPP_EOS on this and the next call.
    ASSERT_TRUE(Add(10, "last"));
    ASSERT_TRUE(Add(11, "", PACKET_FLAG_END_OF_MESSAGE | PACKET_FLAG_EOS));
    EXPECT_EQ(Recv(100, -1), "last");
    EXPECT_EQ(Recv(100, -1, SPP_EOS), "");
    EXPECT_EQ(Recv(100, -1, SPP_EOS), "");
}

TEST_F(StreamInTest, RecvArgumentsAndTimeOut) {
    LogCapture log;
    int received = -1;
    // A null buffer is refused with its own status and logged as a failed assertion. A zero size
    // is not an error and reports zero bytes.
    EXPECT_EQ(_in.Recv(0, nullptr, 10, &received), SPP_ERROR_NULL_BUFFER);
    EXPECT_TRUE(log.Has(LogCapture::Assertion("false")));
    char buffer[4];
    EXPECT_EQ(_in.Recv(0, buffer, 0, &received), SPP_OK);
    EXPECT_EQ(received, 0);
    // With nothing queued, a 20 ms wait ends in a time-out.
    EXPECT_EQ(_in.Recv(20, buffer, 4, &received), SPP_ERROR_TIMEOUT);
}

TEST_F(StreamInTest, ClosingWakesAWaitingRecv) {
    // The same wake-up is checked twice. The host's closed flag decides whether the woken Recv
    // reports a dead connection or only a closed stream.
    for (bool connectionDied : {false, true}) {
        SCOPED_TRACE(connectionDied ? "connection died" : "stream aborted");
        std::atomic<bool> open{true};
        UdpStreamIn in(_host, _resources, 3, open);
        // Recv with -1 waits with no limit, so the task ends only when the stream is closed. The
        // 50 ms check first shows it is really waiting.
        auto waiting = std::async(std::launch::async, [&] {
            char buffer[8];
            int received = 0;
            return in.Recv(-1, buffer, sizeof buffer, &received);
        });
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
        // Both flags are set before Clear wakes the waiter, so it sees the final state when it
        // looks at them.
        _host._closed = connectionDied;
        open = false;
        in.Clear();
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), connectionDied ? SPP_ERROR_NOT_CONNECTED : SPP_ERROR_NO_STREAM);
        // After the close, even a Recv that does not wait returns the same status and logs that
        // stream 3 is closed.
        LogCapture log;
        char buffer[8];
        int received = 0;
        EXPECT_EQ(in.Recv(0, buffer, sizeof buffer, &received),
                  connectionDied ? SPP_ERROR_NOT_CONNECTED : SPP_ERROR_NO_STREAM);
        EXPECT_TRUE(log.Has("UdpStreamIn::Recv(): stream 3 is closed"));
    }
}

// A sending half; the test plays the writer.
class StreamOutTest : public UdpStreamTest {
protected:
    // Closes the stream before the fixture's members go, so a Send still blocked on another thread
    // returns instead of waiting on a destroyed stream.
    ~StreamOutTest() override { CloseStream(); }

    // Closes the stream, which releases any Send still waiting.
    void CloseStream() {
        // The flag is cleared before Clear so that a Send woken by it finds the stream closed.
        _open = false;
        _out.Clear();
    }
    // Sends every packet the writer is told about, as the writer would.
    size_t WriteNew(uint32_t tick) {
        // Drains the queue of new packets, transmitting each at the given tick. The count is zero
        // when the window or the queue leaves nothing to send.
        size_t count = 0;
        for (UdpPacketOut* p = _out.GetNewPacket(); p != nullptr; p = _out.GetNewPacket()) {
            EXPECT_EQ(Transmit(p, tick), SPP_OK);
            ++count;
        }
        return count;
    }
    // Numbers of the packets due at `tick`, as the writer's check sees them.
    std::vector<int> Due(uint32_t tick) {
        // Asks the stream which packets are due at the tick, as the writer's periodic check does,
        // and keeps only their numbers for comparison.
        std::vector<int> numbers;
        for (UdpPacketOut* packet : _out.GetPacketsToRetransmit(tick))
            numbers.push_back(packet->GetPacketNumber());
        return numbers;
    }
    // The callback stands in for the socket. It copies each packet that would be sent into _sent
    // and returns the status the test chooses, so a failing send can be played.
    int Transmit(UdpPacketOut* packet, uint32_t tick, int result = SPP_OK) {
        return _out.Transmit(packet, tick, [&](SppUdpPacket& sent) {
            _sent.push_back(sent);
            return result;
        });
    }

    std::atomic<bool> _open{true};
    // Stream id 4; every packet in _sent carries it.
    UdpStreamOut _out{_host, _resources, 4, _open, true};
    std::vector<SppUdpPacket> _sent;
};

// Closes the stream when a test ends early, so that no Send stays blocked.
struct CloseAtExit {
    // A guard is declared after the future it protects, so it is destroyed first. It closes the
    // stream and releases a blocked call before the future's destructor waits for the task to end,
    // even when an ASSERT leaves the test early.
    std::function<void()> close;
    ~CloseAtExit() { close(); }
};

TEST_F(StreamOutTest, SendCutsMessagesIntoFlaggedPackets) {
    std::string data(1429, 'a');
    ASSERT_EQ(_out.Send(data.data(), 1428), SPP_OK);
    ASSERT_EQ(_out.Send(data.data(), 1429), SPP_OK);
    // A packet holds at most 1428 payload bytes. The 1428-byte message fits in one packet and the
    // 1429-byte one needs two, 1428 and 1, so three are queued.
    EXPECT_EQ(_host._queued, 3);
    EXPECT_EQ(WriteNew(0), 3u);
    std::vector<std::tuple<int, int, int, int>> shape; // number, stream, payload size, flags
    for (const SppUdpPacket& packet : _sent)
        shape.emplace_back(packet.GetPacketNumber(), packet.GetStreamId(), packet.GetPayloadSize(), packet.GetFlags());
    // Packet 10 is the whole first message. Packets 11 and 12 split the second, and only 12 is
    // marked as its end. Packet 10, the stream's first, has one flag bit more set than 12.
    EXPECT_EQ(shape, (std::vector<std::tuple<int, int, int, int>>{{10, 4, 1428, 0x05}, {11, 4, 1428, 0x00},
                                                                   {12, 4, 1, 0x01}}));
    // 1428 + 1429 bytes were queued by the two calls.
    EXPECT_EQ(_out.GetBytesQueued(), 2857u);
}

TEST_F(StreamOutTest, PacketNumbersStartAt10AndWrap) {
    std::vector<int> numbers;
    // Each one-byte packet is written and then acknowledged one tick later, so the window never
    // fills and nothing is ever due again.
    for (uint32_t i = 0; i < 1020; ++i) {
        ASSERT_EQ(_out.Send("z", 1), SPP_OK);
        ASSERT_EQ(WriteNew(i), 1u);
        const int number = _sent.back().GetPacketNumber();
        numbers.push_back(number);
        _out.ReceiveAckRecord(number, 0, i + 1);
        EXPECT_TRUE(Due(i + 1).empty());
    }
    EXPECT_EQ(numbers.front(), 10);
    // Numbers start at 10 and wrap after 1023. Index 1013 is 10 + 1013 = 1023, and index 1014
    // comes back to 0.
    EXPECT_EQ(numbers[1013], 1023);
    EXPECT_EQ(numbers[1014], 0);
    EXPECT_EQ(_out.GetBytesAcknowledged(), 1020u);
    EXPECT_EQ(_outPool.GetObjectCount(), _outPool.GetFreeCount());
}

TEST_F(StreamOutTest, TheWindowHolds32PacketsUntilAnAcknowledgement) {
    // 33 full packets, one more than the window holds, so Send blocks with the last one unqueued.
    std::string data(33 * 1428, 'w');
    auto sending = std::async(std::launch::async, [&] { return _out.Send(data.data(), static_cast<int>(data.size())); });
    CloseAtExit guard{[this] { CloseStream(); }};
    size_t written = 0;
    // Send runs on its own thread, so the writer polls about once a millisecond, up to 2000
    // rounds, until the 32 packets the window allows have appeared.
    for (int i = 0; i < 2000 && written < 32; ++i) {
        written += WriteNew(100);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(written, 32u);
    EXPECT_EQ(sending.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(WriteNew(100), 0u);
    // Acknowledging packet 10, sent at 100, at tick 150 frees one place in the window and gives a
    // 50 ms round-trip sample.
    _out.ReceiveAckRecord(10, 0, 150);
    EXPECT_TRUE(Due(150).empty());
    ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(sending.get(), SPP_OK);
    ASSERT_EQ(WriteNew(160), 1u);
    // The 33rd packet is 10 + 32. As the last of the message, it carries the end flag alone.
    EXPECT_EQ(_sent.back().GetPacketNumber(), 42);
    EXPECT_EQ(_sent.back().GetFlags(), PACKET_FLAG_END_OF_MESSAGE);
    EXPECT_NEAR(_out.GetRttEstimator().GetLastSample(), 0.05, 1e-9);
}

TEST_F(StreamOutTest, RetransmitsTheOldestOverduePacketAndBacksOff) {
    ASSERT_EQ(_out.Send("ab", 2), SPP_OK);
    ASSERT_EQ(_out.Send("cd", 2), SPP_OK);
    UdpPacketOut* first = _out.GetNewPacket();
    ASSERT_NE(first, nullptr);
    // Only the first packet is written; the second stays queued and unsent.
    ASSERT_EQ(Transmit(first, 1000), SPP_OK);
    // The writer's check also hands back a packet that was never sent, not only overdue ones.
    const std::vector<UdpPacketOut*> unsent = _out.GetPacketsToRetransmit(1000);
    ASSERT_EQ(unsent.size(), 1u) << "the second packet was never sent";
    UdpPacketOut* second = unsent.front();
    EXPECT_EQ(second->GetPacketNumber(), 11);
    ASSERT_EQ(Transmit(second, 1000), SPP_OK);
    // Both packets were sent at 1000 and the time-out starts at 500 ms. At 1501 both are overdue,
    // but only the oldest is returned.
    EXPECT_TRUE(Due(1500).empty()) << "500 ms is not overdue";
    const std::vector<UdpPacketOut*> overdueOnes = _out.GetPacketsToRetransmit(1501);
    ASSERT_EQ(overdueOnes.size(), 1u) << "the oldest only";
    UdpPacketOut* overdue = overdueOnes.front();
    EXPECT_EQ(overdue->GetPacketNumber(), 10);
    // One retransmission by time-out raises the time-out from 0.5 to 0.55 s, a factor of 1.1.
    EXPECT_NEAR(_out.GetRttEstimator().GetRetransmitTimeout(), 0.55, 1e-9);
    ASSERT_EQ(Transmit(overdue, 1501), SPP_OK);
    EXPECT_EQ(_sent.back().GetRetransmitCounter(), 1);
    // The acknowledgement of the first transmission measures from its stamp.
    _out.ReceiveAckRecord(10, 0, 1700);
    // Packet 11 is acknowledged too, so nothing is left outstanding and the pool is whole again.
    _out.ReceiveAckRecord(11, 0, 1700);
    EXPECT_TRUE(Due(1700).empty());
    EXPECT_NEAR(_out.GetRttEstimator().GetLastSample(), 0.7, 1e-9);
    EXPECT_EQ(_outPool.GetObjectCount(), _outPool.GetFreeCount());
}

TEST_F(StreamOutTest, ALostPacketIsSentAgainOnceLaterOnesAreAcknowledged) {
    std::string window(32 * 1428, 'l');
    ASSERT_EQ(_out.Send(window.data(), static_cast<int>(window.size())), SPP_OK);
    ASSERT_EQ(WriteNew(1000), 32u); // packets 10 to 41
    // Packet 12 is lost; the others are acknowledged about 20 ms after.
    struct Step {
        int acknowledged;
        uint32_t tick;
        std::vector<int> due;
    };
    // At 1022, 22 ms after sending is still under 9/8 of the 20 ms round trip (22.5 ms). Packet 12
    // becomes due there because a third later packet was acknowledged, not because of time.
    const Step steps[] = {
        {10, 1020, {}},   {11, 1020, {}},
        {13, 1021, {}},   // one later packet: 21 ms is within 9/8 of the round trip
        {14, 1021, {}},   {15, 1022, {12}}, // three later packets
    };
    for (const Step& step : steps) {
        // Each acknowledgement is followed by the writer's check at the same tick, and the due
        // list is compared then.
        _out.ReceiveAckRecord(step.acknowledged, 0, step.tick);
        EXPECT_EQ(Due(step.tick), step.due) << step.acknowledged;
    }
    // The first due packet at 1022 is the lost 12; its resend carries counter 1.
    UdpPacketOut* lost = _out.GetPacketsToRetransmit(1022).front();
    ASSERT_EQ(Transmit(lost, 1022), SPP_OK);
    EXPECT_EQ(_sent.back().GetRetransmitCounter(), 1);
    // Packets 16 to 41 are acknowledged 30 ms after their sending but only 8 ms after the resend
    // of 12.
    for (int number = 16; number < 42; ++number)
        _out.ReceiveAckRecord(number, 0, 1030);
    EXPECT_TRUE(Due(1030).empty()) << "once per round trip: the resend has its time";
    EXPECT_NEAR(_out.GetRttEstimator().GetRetransmitTimeout(), 0.5, 1e-9) << "no back-off";
    // The resend is lost too; the first transmission after it to be
    // acknowledged shows that after 9/8 of the round trip.
    ASSERT_EQ(_out.Send("n", 1), SPP_OK);
    UdpPacketOut* next = _out.GetNewPacket();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(Transmit(next, 1031), SPP_OK);
    // The new packet is acknowledged 14 ms after it was sent, which is after the resend of 12 at
    // 1022. As a later transmission, it is what can show the resend lost.
    _out.ReceiveAckRecord(next->GetPacketNumber(), 0, 1045);
    EXPECT_TRUE(Due(1045).empty()) << "23 ms after the resend: within a round trip (about 28 ms)";
    EXPECT_TRUE(Due(1050).empty()) << "28 ms: not yet 9/8 of it";
    // 32 ms after the resend exceeds 9/8 of about 28 ms, which is 31.5 ms, so 12 is due again.
    EXPECT_EQ(Due(1054), std::vector<int>{12}) << "32 ms";
    // The second argument matches the retransmit counter of the copy acknowledged: 1, the first
    // resend, since 12 was not sent a third time.
    _out.ReceiveAckRecord(12, 1, 1056);
    EXPECT_TRUE(Due(1600).empty());
    EXPECT_EQ(_outPool.GetObjectCount(), _outPool.GetFreeCount());
}

TEST_F(StreamOutTest, AFirstResendWithNothingAfterItIsSentOnceMoreThenLeftToTheTimeOut) {
    std::string data(4 * 1428, 'r');
    ASSERT_EQ(_out.Send(data.data(), static_cast<int>(data.size())), SPP_OK);
    ASSERT_EQ(WriteNew(1000), 4u); // packets 10 to 13; 11 is lost
    // These are acknowledged 10 ms after sending, so the round trip is 10 ms. With only two later
    // packets, the loss of 11 can be shown by time alone.
    for (int number : {10, 12, 13})
        _out.ReceiveAckRecord(number, 0, 1010);
    // 11 ms is under 9/8 of 10 ms, which is 11.25 ms.
    EXPECT_TRUE(Due(1011).empty());
    const std::vector<UdpPacketOut*> lost = _out.GetPacketsToRetransmit(1012); // 9/8 of the 10 ms round trip
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost.front()->GetPacketNumber(), 11);
    ASSERT_EQ(Transmit(lost.front(), 1012), SPP_OK);
    // The resend is lost too, and nothing was sent after it.
    EXPECT_TRUE(Due(1048).empty());
    // With nothing sent after the resend, no later acknowledgement can show it lost. The wait is
    // 11.25 + 25 = 36.25 ms after 1012: 1048 (36 ms) falls short and 1049 (37 ms) passes it.
    EXPECT_EQ(Due(1049), std::vector<int>{11}) << "9/8 of the round trip and the 25 ms acknowledgement interval";
    ASSERT_EQ(Transmit(_out.GetPacketsToRetransmit(1049).front(), 1049), SPP_OK);
    // After the second resend only the timer remains. Nothing is due at 1500, 451 ms after 1049,
    // and by 1550, 501 ms after it, the packet is due again.
    EXPECT_TRUE(Due(1500).empty()) << "a silent peer is left to the time-out";
    EXPECT_EQ(Due(1550), std::vector<int>{11});
    // The acknowledgement names the second resend, counter 2.
    _out.ReceiveAckRecord(11, 2, 1560);
    EXPECT_TRUE(Due(1560).empty());
}

TEST_F(StreamOutTest, WhileTheFirstPacketIsUnacknowledgedOnlyItIsResent) {
    std::string window(32 * 1428, 'f');
    ASSERT_EQ(_out.Send(window.data(), static_cast<int>(window.size())), SPP_OK);
    ASSERT_EQ(WriteNew(1000), 32u);
    // All 32 were sent at 1000 and all are past 500 ms by 1501, yet only packet 10 is returned.
    const std::vector<UdpPacketOut*> first = _out.GetPacketsToRetransmit(1501);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front()->GetPacketNumber(), 10);
    ASSERT_EQ(Transmit(first.front(), 1501), SPP_OK);
    EXPECT_TRUE(Due(1600).empty()) << "the peer drops the others until it knows the stream";
    EXPECT_NEAR(_out.GetRttEstimator().GetRetransmitTimeout(), 0.55, 1e-9) << "one back-off";
    // Acknowledging the resend of 10 at 1610 makes all 31 others due at once, since 11 to 41, sent
    // at 1000, still lack acknowledgements.
    _out.ReceiveAckRecord(10, 1, 1610);
    EXPECT_EQ(Due(1610).size(), 31u) << "the acknowledged resend shows all the others lost";
}

TEST_F(StreamOutTest, AFailedSendIsUndoneAndTriedAgain) {
    ASSERT_EQ(_out.Send("ab", 2), SPP_OK);
    UdpPacketOut* packet = _out.GetNewPacket();
    ASSERT_NE(packet, nullptr);
    // The socket's error is passed back to the caller.
    EXPECT_EQ(Transmit(packet, 10, SPP_ERROR_IO), SPP_ERROR_IO);
    // The failed packet is handed out again at the next check, marked as never sent. Its resend
    // still carries counter 0, so the failed attempt does not count as a transmission.
    const std::vector<UdpPacketOut*> due = _out.GetPacketsToRetransmit(11);
    ASSERT_EQ(due, std::vector<UdpPacketOut*>{packet});
    UdpPacketOut* again = due.front();
    EXPECT_TRUE(again->IsNeverSent());
    ASSERT_EQ(Transmit(again, 11), SPP_OK);
    EXPECT_EQ(_sent.back().GetRetransmitCounter(), 0);
}

TEST_F(StreamOutTest, APacketThatLeftTheWindowIsNotSent) {
    ASSERT_EQ(_out.Send("ab", 2), SPP_OK);
    UdpPacketOut* packet = _out.GetNewPacket();
    ASSERT_NE(packet, nullptr);
    // The packet was taken from the queue before the close. Transmit then refuses it, and the
    // socket callback is never called.
    CloseStream();
    EXPECT_EQ(Transmit(packet, 10), SPP_ERROR_NO_STREAM);
    EXPECT_TRUE(_sent.empty());
}

TEST_F(StreamOutTest, AnInvalidAcknowledgementIsLoggedWithItsNumber) {
    LogCapture log;
    // 1500 is beyond the largest packet number, 1023, and the log line names it.
    _out.ReceiveAckRecord(1500, 0, 0);
    EXPECT_TRUE(log.Has("UdpStreamOut::ReceiveAckRecord(): invalid packet number  1500n ack"));
}

TEST_F(StreamOutTest, ClosingWakesABlockedSendAndDropsThePackets) {
    std::string data(40 * 1428, 'c');
    // 40 packets cannot fit the 32-place window, and no writer runs, so Send stays blocked.
    auto sending = std::async(std::launch::async, [&] { return _out.Send(data.data(), static_cast<int>(data.size())); });
    CloseAtExit guard{[this] { CloseStream(); }};
    EXPECT_EQ(sending.wait_for(50ms), std::future_status::timeout);
    CloseStream();
    ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(sending.get(), SPP_ERROR_NO_STREAM);
    // After the close, every packet of the blocked message is back in the pool and none is left
    // for the writer.
    EXPECT_EQ(_outPool.GetObjectCount(), _outPool.GetFreeCount());
    EXPECT_EQ(_out.GetNewPacket(), nullptr);
    LogCapture log;
    EXPECT_EQ(_out.Send("x", 1), SPP_ERROR_NO_STREAM);
}

TEST_F(StreamOutTest, NoNumberIsGivenOut256PastAnUnacknowledgedPacket) {
    // Packet 10's acknowledgement is withheld; every other one arrives.
    uint32_t tick = 1;
    int highest = -1;
    // Each one-byte message is written and acknowledged at once, except packet 10. The 32-place
    // window therefore never fills, and only the distance from packet 10 can hold Send back.
    for (int i = 0; i < 256; ++i, ++tick) {
        // The host clock moves with the tick the packets are written at.
        _host._now = tick;
        ASSERT_EQ(_out.Send("z", 1), SPP_OK) << i;
        ASSERT_EQ(WriteNew(tick), 1u);
        highest = _sent.back().GetPacketNumber();
        if (highest != 10)
            _out.ReceiveAckRecord(highest, 0, tick);
        (void)Due(tick);
    }
    EXPECT_EQ(highest, 265) << "10 + 255: the last number the peer's window can hold";
    // Only packet 10 is outstanding, yet this Send waits, because 266 would be 256 ahead of 10.
    auto sending = std::async(std::launch::async, [&] { return _out.Send("y", 1); });
    CloseAtExit guard{[this] { CloseStream(); }};
    EXPECT_EQ(sending.wait_for(100ms), std::future_status::timeout) << "packet 266 would overrun the peer's window";
    EXPECT_EQ(_out.GetNewPacket(), nullptr);
    // Acknowledging 10 moves the oldest outstanding number forward, which releases the waiting
    // Send.
    _out.ReceiveAckRecord(10, 0, tick);
    (void)Due(tick);
    ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(sending.get(), SPP_OK);
    ASSERT_EQ(WriteNew(tick), 1u);
    EXPECT_EQ(_sent.back().GetPacketNumber(), 266);
}

TEST_F(StreamOutTest, SendAndEndGiveUpAfterFifteenSecondsWithoutAcknowledgements) {
    struct Case {
        const char* name;
        std::function<int()> wait;
    };
    std::string window(32 * 1428, 'f');
    std::string more(3 * 1428, 'm'); // one acknowledgement makes room for one packet only
    const Case cases[] = {
        {"send with a full window", [&] { return _out.Send(more.data(), static_cast<int>(more.size())); }},
        {"end of stream", [&] { return _out.SendEos(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at tick 1000 with the stream reopened, since the previous case ended by
        // closing it.
        _host._now = 1000;
        _open = true;
        ASSERT_EQ(_out.Send(window.data(), static_cast<int>(window.size())), SPP_OK);
        WriteNew(1000);
        // The waiting call runs on its own thread. The host clock is moved under it instead of
        // real time passing, and the 300 ms waits give it time to look at the clock.
        auto waiting = std::async(std::launch::async, c.wait);
        CloseAtExit guard{[this] { CloseStream(); }};
        // 14.9 s without an acknowledgement is short of the 15 s limit.
        _host._now = 1000 + 14900;
        EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
        // One acknowledgement is progress: the limit starts again.
        _out.ReceiveAckRecord(10, 0, 15900);
        (void)Due(15900);
        // The limit now counts from the acknowledgement at 15900, so 14.9 s later the call still
        // waits.
        _host._now = 15900 + 14900;
        EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
        // 15.001 s after the last acknowledgement, the call gives up.
        _host._now = 15900 + 15001;
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), SPP_ERROR_STALLED);
        CloseStream();
    }
}

// Whole streams in their table.
class StreamListTest : public UdpStreamTest {
protected:
    // One table for the whole test, built on the fixture's host and resources.
    UdpStreamList _list{_host, _resources};
};

TEST_F(StreamListTest, IdsAreHandedOutRoundRobinUntilExhausted) {
    std::vector<Stream*> streams;
    for (int i = 0; i < 256; ++i) {
        // Locally created streams (first argument true, no id) get ids from 0 upwards in turn.
        Stream* stream = _list.CreateStream(true, -1);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetId(), i);
        streams.push_back(stream);
    }
    LogCapture log;
    // With all 256 ids held, creation fails and logs it.
    EXPECT_EQ(_list.CreateStream(true, -1), nullptr);
    EXPECT_TRUE(log.Has("UdpStreamList::CreateStream(): all stream IDs are in use!"));
    EXPECT_EQ(streams[7]->Close(true), SPP_OK);
    // A count of two drops both the table's and the caller's references. The caller's pointer is
    // cleared, which shows the last one is gone and id 7 is free.
    _list.ReleaseStream(streams[7], 2);
    EXPECT_EQ(streams[7], nullptr);
    Stream* reused = _list.CreateStream(true, -1);
    ASSERT_NE(reused, nullptr);
    // 7 is the only free id, so it comes back.
    EXPECT_EQ(reused->GetId(), 7);
    _list.ReleaseStream(reused, 1);
    // Gives back the test's own reference to each stream still held.
    for (Stream*& stream : streams) {
        if (stream != nullptr)
            _list.ReleaseStream(stream, 1);
    }
}

TEST_F(StreamListTest, AClosedIdComesBackOnlyAfterTheOthers) {
    Stream* a = _list.CreateStream(true, -1);
    Stream* b = _list.CreateStream(true, -1);
    // Closing and releasing a frees id 0, yet the next id is still taken in turn: 2, not 0.
    EXPECT_EQ(a->Close(true), SPP_OK);
    _list.ReleaseStream(a, 2);
    Stream* c = _list.CreateStream(true, -1);
    EXPECT_EQ(c->GetId(), 2);
    _list.ReleaseStream(b, 1);
    _list.ReleaseStream(c, 1);
}

TEST_F(StreamListTest, AnIdWhoseAbortIsUnacknowledgedIsNotHandedOut) {
    std::vector<Stream*> streams;
    for (int i = 0; i < 256; ++i)
        streams.push_back(_list.CreateStream(true, -1));
    EXPECT_EQ(streams[9]->Close(true), SPP_OK);
    // The pending abort is noted before the release, so the freed id is held back from the start.
    _list.NoteAbortPending(9);
    _list.ReleaseStream(streams[9], 2);
    EXPECT_EQ(_list.GetPendingAborts(), std::vector<int>{9});
    LogCapture log;
    EXPECT_EQ(_list.CreateStream(true, -1), nullptr) << "the only free id awaits its acknowledgement";
    // The acknowledgement empties the pending list and frees 9 for reuse.
    _list.NoteAbortAcknowledged(9);
    EXPECT_TRUE(_list.GetPendingAborts().empty());
    Stream* reused = _list.CreateStream(true, -1);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->GetId(), 9);
    _list.ReleaseStream(reused, 1);
    for (Stream*& stream : streams) {
        if (stream != nullptr)
            _list.ReleaseStream(stream, 1);
    }
}

TEST_F(StreamListTest, ThePeerReopensAnIdWhoseClosedStreamIsStillHeld) {
    // A peer-created stream takes the id the peer chose, 12.
    Stream* old = _list.CreateStream(false, 12);
    EXPECT_EQ(_list.CreateStream(false, 12), nullptr) << "open: the id is taken";
    EXPECT_EQ(old->Close(true), SPP_OK);
    _list.ReleaseStream(old, 1); // the table's reference; the caller's stays
    // With the old stream closed and off the table, the peer may open 12 again. It gets a new
    // object while the old one still lives.
    Stream* fresh = _list.CreateStream(false, 12);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    // The lookup finds the new stream and takes a reference of its own, which is given back just
    // after.
    Stream* found = _list.GetStream(12);
    EXPECT_EQ(found, fresh);
    _list.ReleaseStream(found, 1);
    // This drops the old stream's last reference and clears the pointer. The new stream stays
    // listed under the same id.
    _list.ReleaseStream(old, 1);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(_list.GetStreamCount(), 1u) << "the old stream's end leaves the new one listed";
    _list.ReleaseStream(fresh, 1);
}

TEST_F(StreamListTest, PeerStreamsUseTheirIdOnce) {
    Stream* stream = _list.CreateStream(false, 200);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetId(), 200);
    EXPECT_TRUE(stream->IsCreatedByPeer());
    // While the stream is open, a second creation by the peer with the same id fails.
    EXPECT_EQ(_list.CreateStream(false, 200), nullptr);
    Stream* again = _list.GetStream(200);
    EXPECT_EQ(again, stream);
    // Giving back the lookup's reference does not end the stream, so the pointer is left set.
    _list.ReleaseStream(again, 1);
    EXPECT_NE(again, nullptr) << "references remain";
    _list.ReleaseStream(stream, 1);
    // An id that was never opened finds nothing.
    EXPECT_EQ(_list.GetStream(5), nullptr);
}

TEST_F(StreamListTest, CloseAllStreamsRemovesEveryStreamAndWakesItsCallers) {
    Stream* stream = _list.CreateStream(false, 9);
    auto waiting = std::async(std::launch::async, [&] {
        char buffer[8];
        int received = 0;
        return stream->In().Recv(-1, buffer, sizeof buffer, &received);
    });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    _host._closed = true;
    // The host reports the connection closed before the list closes its streams, so the woken Recv
    // reports a dead connection.
    _list.CloseAllStreams();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SPP_ERROR_NOT_CONNECTED);
    // Closing a stream already closed this way gives the same status.
    EXPECT_EQ(stream->Close(true), SPP_ERROR_NOT_CONNECTED);
    _list.ReleaseStream(stream, 1);
    // Closing all streams dropped the table's reference. Releasing the test's reference therefore
    // leaves the table empty.
    EXPECT_EQ(_list.GetStreamCount(), 0u);
}

TEST_F(StreamListTest, GracefulCloseOfAStreamThatSentNothingIsImmediate) {
    Stream* stream = _list.CreateStream(true, -1);
    // Nothing was sent on the new stream, so the peer does not know it. A graceful close then
    // needs no end-of-stream packet and returns at once.
    EXPECT_TRUE(stream->Out().IsUnknownToPeer());
    EXPECT_EQ(stream->Close(false), SPP_OK);
    EXPECT_EQ(stream->Out().GetNewPacket(), nullptr) << "no EOS packet was queued";
    _list.ReleaseStream(stream, 2);
}

TEST_F(StreamListTest, GracefulCloseSendsEosAndWaitsForItsAcknowledgement) {
    Stream* stream = _list.CreateStream(false, 1);
    // The graceful close waits on its own thread. The guard closes all streams so it returns if
    // the test stops early.
    auto closing = std::async(std::launch::async, [&] { return stream->Close(false); });
    CloseAtExit guard{[this] { _list.CloseAllStreams(); }};
    UdpPacketOut* eos = nullptr;
    // The close queues its end-of-stream packet from the other thread, so the test polls for it,
    // up to 2000 rounds of about a millisecond.
    for (int i = 0; i < 2000 && eos == nullptr; ++i) {
        eos = stream->Out().GetNewPacket();
        if (eos == nullptr)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_NE(eos, nullptr);
    EXPECT_EQ(eos->GetFlags(), PACKET_FLAG_END_OF_MESSAGE | PACKET_FLAG_EOS);
    EXPECT_EQ(eos->GetPayloadSize(), 0);
    // The callback sends nothing and reports success, so the packet counts as sent at tick 5.
    ASSERT_EQ(stream->Out().Transmit(eos, 5, [](SppUdpPacket&) { return SPP_OK; }), SPP_OK);
    EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
    // The EOS is the stream's first packet, number 10. Its acknowledgement is what lets the close
    // return.
    stream->Out().ReceiveAckRecord(10, 0, 6);
    EXPECT_TRUE(stream->Out().GetPacketsToRetransmit(6).empty());
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(closing.get(), SPP_OK);
    EXPECT_FALSE(stream->IsOpen());
    _list.ReleaseStream(stream, 2);
}

TEST_F(StreamListTest, GracefulCloseEndsWhenTheConnectionDiesWithoutHoldingTheStream) {
    // A graceful close blocked on an unacknowledged EOS ends when the connection dies. This holds
    // whether another thread then aborts the stream or only the host's flag changes.
    for (bool abortFromAnotherThread : {true, false}) {
        SCOPED_TRACE(abortFromAnotherThread ? "streams closed by the dying link" : "link reported dead");
        _host._closed = false;
        Stream* stream = _list.CreateStream(false, 1);
        auto closing = std::async(std::launch::async, [&] { return stream->Close(false); });
        EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
        _host._closed = true;
        if (abortFromAnotherThread) {
            // Takes the stream's mutex: must not wait for the graceful close.
            EXPECT_EQ(stream->Close(true), SPP_OK);
        }
        ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
        const int graceful = closing.get();
        // Aborted from another thread, the graceful close reports the dead connection. When only
        // the host's flag changes, it returns OK.
        EXPECT_EQ(graceful, abortFromAnotherThread ? SPP_ERROR_NOT_CONNECTED : SPP_OK);
        // Both references go and the table is empty, so the dying connection left no stream held.
        _list.ReleaseStream(stream, 2);
        EXPECT_EQ(_list.GetStreamCount(), 0u);
    }
}

TEST_F(StreamListTest, AnEndedStreamAcknowledgesLateResendsForTenSeconds) {
    struct Case {
        const char* name;
        uint32_t at; // ms after the end was noted
        int number;
        int counter;
        bool resend;
    };
    // The EOS was packet 14, so the end is 15.
    const Case cases[] = {
        {"the EOS resent", 100, 14, 1, true},
        {"the first packet resent, still flagged", 200, 10, 3, true},
        {"256 before the end", 300, 15 - 256 + 1024, 1, true},
        {"257 before the end", 400, 15 - 257 + 1024, 1, false},
    };
    // Each case notes the end afresh at 50000 and asks at its own offset, so the ten-second limit
    // is never reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _host._now = 50000;
        _list.NoteEnded(6, 15);
        _host._now = 50000 + c.at;
        // A packet with a counter above zero is a late resend to acknowledge only within 256
        // numbers before the end. 15 - 256 + 1024 = 783 is inside that range; 782 is one step past
        // it.
        EXPECT_EQ(_list.IsEndedStreamResend(6, c.number, c.counter), c.resend);
    }
    _host._now = 60000;
    // The end is noted at 60000; at 69999, 9999 ms later, a resend still counts.
    _list.NoteEnded(6, 15);
    _host._now = 69999;
    EXPECT_TRUE(_list.IsEndedStreamResend(6, 14, 2));
    // The resend at 69999 restarted the ten seconds, so 79998 is again only 9999 ms after it.
    _host._now = 79998;
    EXPECT_TRUE(_list.IsEndedStreamResend(6, 14, 3)) << "each resend keeps the id a while longer";
    // 89998 is 10000 ms after the last resend, so the end is no longer held.
    _host._now = 89998;
    EXPECT_FALSE(_list.IsEndedStreamResend(6, 14, 4)) << "ten silent seconds free the id";
    _list.NoteEnded(6, 15);
    EXPECT_FALSE(_list.IsEndedStreamResend(6, 10, 0)) << "a first sending opens a new stream";
    EXPECT_FALSE(_list.IsEndedStreamResend(6, 14, 1)) << "and the old end is forgotten";
}

TEST_F(StreamListTest, ALatelyClosedIdIsReusedOnlyWhenNoOtherIsFree) {
    std::vector<Stream*> streams;
    for (int i = 0; i < 256; ++i)
        streams.push_back(_list.CreateStream(true, -1));
    _host._now = 1000;
    EXPECT_EQ(streams[7]->Close(true), SPP_OK);
    _list.ReleaseStream(streams[7], 2);
    _host._now = 11000;
    EXPECT_EQ(streams[5]->Close(true), SPP_OK);
    _list.ReleaseStream(streams[5], 2);
    _host._now = 16000; // 7 closed 15 s ago, 5 only 5 s ago
    // Of the two free ids, the one closed longer ago is handed out first.
    Stream* first = _list.CreateStream(true, -1);
    Stream* second = _list.CreateStream(true, -1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetId(), 7);
    EXPECT_EQ(second->GetId(), 5) << "no other id is free";
    _list.ReleaseStream(first, 1);
    _list.ReleaseStream(second, 1);
    for (Stream*& stream : streams) {
        if (stream != nullptr)
            _list.ReleaseStream(stream, 1);
    }
}

} // namespace
