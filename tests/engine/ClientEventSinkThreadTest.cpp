/*
 * Stress tests for the sink under concurrency. Events are posted with AddEvent and taken with
 * PopOldestEvent on one sink object, and counters are changed through the static calls while
 * TheClientEventSink points at a local sink. Each event's text is "thread:index", so the reader
 * can check per-thread order and completeness without sharing any state with the posters.
 */
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ClientEventSink.h"

namespace {

// Posts from several threads come out in the order each thread posted them,
// each exactly once, while a reader takes them out.
TEST(ClientEventSinkThreadTest, EventsFromManyThreadsComeOutOnceInPostOrder)
{
    ClientEventSink sink;
    constexpr int kThreads = 4;
    constexpr int kEvents = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&sink, t] {
            for (int i = 0; i < kEvents; ++i)
                sink.AddEvent(PEER_CLIENT_EVENT_TYPE_NEW_PEER, std::to_string(t) + ":" + std::to_string(i));
        });
    std::map<int, int> next;
    int received = 0;
    bool ordered = true;
    // Drains whatever is queued right now. next[thread] is the index that poster's next event must
    // carry, and the map starts it at 0. For example, after "2:5" next[2] is 6, so a following
    // "2:7" makes ordered false.
    auto take = [&] {
        while (std::unique_ptr<PeerClientEvent> event = sink.PopOldestEvent()) {
            const size_t colon = event->param.find(':');
            const int thread = std::stoi(event->param.substr(0, colon));
            const int index = std::stoi(event->param.substr(colon + 1));
            ordered = ordered && index == next[thread];
            next[thread] = index + 1;
            ++received;
        }
    };
    // Pops run while the posters are still adding, so reads and writes interleave. The loop ends
    // once all 8000 events (4 × 2000) have arrived.
    while (received < kThreads * kEvents) {
        take();
        std::this_thread::yield();
    }
    for (std::thread& poster : posters)
        poster.join();
    // One more drain after the joins. A duplicated event would push received past 8000 and fail
    // the equality check.
    take();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, kThreads * kEvents);
}

TEST(ClientEventSinkThreadTest, NoCounterChangeIsLost)
{
    ClientEventSink sink;
    TheClientEventSink = &sink;
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 100000; ++i) {
                // Each iteration adds one and then the guard takes one off at the end of its
                // scope. With no lost updates across 8 × 100000 pairs, the counter is back to 0.
                ClientEventSink::AddToCounter(ClientEventSink::kServedFileRequests, 1);
                ScopedEventCounter guard(ClientEventSink::kServedFileRequests);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(ClientEventSink::GetCounter(ClientEventSink::kServedFileRequests), 0);
    TheClientEventSink = nullptr;
}

} // namespace
