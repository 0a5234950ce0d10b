/*
 * Tests the event sink through its static calls, which act on whatever sink TheClientEventSink
 * points to. The fixture installs a fresh sink for each test and clears the pointer afterwards.
 * The tests check that queued events come out oldest first, that counters rise and fall with a
 * scoped guard, that out-of-range counter ids are logged and ignored, and that calls made with no
 * sink installed log an assertion and return empty results.
 */
#include <gtest/gtest.h>

#include "engine/ClientEventSink.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

class ClientEventSinkTest : public ::testing::Test {
protected:
    // Each test gets a new sink. The destructor resets the global, so a test without the fixture
    // sees no sink at all.
    ClientEventSinkTest() { TheClientEventSink = &_sink; }
    ~ClientEventSinkTest() override { TheClientEventSink = nullptr; }

    ClientEventSink _sink;
};

TEST_F(ClientEventSinkTest, EventsComeOutOldestFirstThenNone)
{
    EXPECT_EQ(ClientEventSink::PopEvent(), nullptr);
    // PostEvent takes the text first and then the type, while AddEvent takes them the other way
    // round. Both feed the one queue, so the pops below interleave them in posting order.
    ClientEventSink::PostEvent("Bob - Office", PEER_CLIENT_EVENT_TYPE_NEW_PEER);
    _sink.AddEvent(PEER_CLIENT_EVENT_TYPE_PEER_ONLINE, "Bob - Office");
    ClientEventSink::PostEvent("Artist - Album", PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED);

    const std::pair<PeerClientEventType, const char*> expected[] = {
        {PEER_CLIENT_EVENT_TYPE_NEW_PEER, "Bob - Office"},
        {PEER_CLIENT_EVENT_TYPE_PEER_ONLINE, "Bob - Office"},
        {PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED, "Artist - Album"},
    };
    for (const auto& [type, text] : expected) {
        std::unique_ptr<PeerClientEvent> event = ClientEventSink::PopEvent();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->type, type);
        EXPECT_EQ(event->param, text);
    }
    EXPECT_EQ(ClientEventSink::PopEvent(), nullptr);

    // Events left in a sink go with it.
    ClientEventSink::PostEvent("left", PEER_CLIENT_EVENT_TYPE_NEW_PEER);
    ClientEventSink::PostEvent("behind", PEER_CLIENT_EVENT_TYPE_NEW_PEER);
}

TEST_F(ClientEventSinkTest, CountersAndTheirGuard)
{
    ClientEventSink::AddToCounter(ClientEventSink::kServedFileRequests, 1);
    {
        ClientEventSink::AddToCounter(ClientEventSink::kReceivedFileAnswers, 1);
        // The counter already reads 1 before the guard is built. The checks show it still reads 1
        // inside the scope and 0 after it, so the guard takes one off when it is destroyed.
        ScopedEventCounter guard(ClientEventSink::kReceivedFileAnswers);
        EXPECT_EQ(ClientEventSink::GetCounter(ClientEventSink::kReceivedFileAnswers), 1);
    }
    EXPECT_EQ(ClientEventSink::GetCounter(ClientEventSink::kReceivedFileAnswers), 0);
    EXPECT_EQ(ClientEventSink::GetCounter(ClientEventSink::kServedFileRequests), 1);

    LogCapture capture;
    // Neither -1 nor 2 is a valid counter id. The bad add and the bad read together log the range
    // assertion twice, and the valid counter below is left at 1.
    for (int id : {-1, 2}) {
        capture.Clear();
        ClientEventSink::AddToCounter(id, 5);
        EXPECT_EQ(ClientEventSink::GetCounter(id), 0);
        EXPECT_EQ(capture.Count(LogCapture::Assertion("counterId >= 0 && counterId < _counters.size()")), 2u);
    }
    EXPECT_EQ(ClientEventSink::GetCounter(ClientEventSink::kServedFileRequests), 1);
}

// No fixture here, so no sink is installed. Posting, popping and reading a counter return nothing
// harmful (null and 0), and an assertion naming TheClientEventSink is logged.
TEST(ClientEventSinkWithoutSink, PostingWithoutASinkIsReportedNotFatal)
{
    LogCapture capture;
    ClientEventSink::PostEvent("nobody", PEER_CLIENT_EVENT_TYPE_NEW_PEER);
    EXPECT_EQ(ClientEventSink::PopEvent(), nullptr);
    EXPECT_EQ(ClientEventSink::GetCounter(0), 0);
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("TheClientEventSink")));
}

} // namespace
