/*
 * Tests the in-process media layer: reference counting through MfCounted and interface lookup
 * through MfAnswer, serial work queues from MFAllocateWorkQueue, and MfEventQueue. Events can be
 * taken with a blocking or non-blocking GetEvent, or through BeginGetEvent with a callback that
 * calls EndGetEvent. Shutdown of either kind of queue makes later requests fail with
 * MF_E_SHUTDOWN.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/MediaEvents.h"

namespace {

// Counts its own destruction.
class Tracked : public MfCounted<IUnknown> {
public:
    // Holds a reference to the test's counter, which must outlive the object.
    explicit Tracked(std::atomic<int>& destroyed) : _destroyed(destroyed) {}
    ~Tracked() override { ++_destroyed; }
    // Answers only IUnknown, so any other interface ID gives E_NOINTERFACE.
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }

private:
    std::atomic<int>& _destroyed;
};

// Records the order of the items it runs and whether two ever overlapped.
class Recorder : public MfCounted<IMFAsyncCallback> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IMFAsyncCallback*>(this), iid, object, {MfIid::Unknown, MfIid::AsyncCallback});
    }
    // exchange returns the previous flag, so finding it already true means another Invoke was
    // running on the same queue.
    HRESULT Invoke(IMFAsyncResult* result) override {
        if (_running.exchange(true))
            _overlapped = true;
        ComPtr<IUnknown> state;
        EXPECT_EQ(S_OK, result->GetState(state.Receive()));
        // The pause widens each run so that two runs at once would overlap and be caught.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        {
            std::lock_guard lock(_mutex);
            // Stores the raw state pointer; the test's states vector keeps each object alive for
            // the comparison.
            _order.push_back(state.Get());
        }
        _running = false;
        return S_OK;
    }
    std::vector<IUnknown*> Order() {
        std::lock_guard lock(_mutex);
        return _order;
    }
    // Public so the test can read it once all items have run.
    std::atomic<bool> _overlapped{false};

private:
    std::atomic<bool> _running{false};
    std::mutex _mutex;
    std::vector<IUnknown*> _order;
};

// new gives a count of 1 and a successful QueryInterface adds one, so AddRef returns 3; the object
// is destroyed only when Release brings the count to 0.
TEST(MediaLayerTest, ReleaseToZeroDestroysAndQueryAnswersOnlyItsInterfaces) {
    std::atomic<int> destroyed{0};
    auto* object = new Tracked(destroyed);
    void* found = nullptr;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(MfIid::ByteStream, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(E_POINTER, object->QueryInterface(MfIid::Unknown, nullptr));
    // A failed lookup leaves found null; a successful one returns the IUnknown pointer itself.
    ASSERT_EQ(S_OK, object->QueryInterface(MfIid::Unknown, &found));
    EXPECT_EQ(static_cast<IUnknown*>(object), found);
    EXPECT_EQ(3u, object->AddRef());
    EXPECT_EQ(2u, object->Release());
    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(0, destroyed.load());
    EXPECT_EQ(0u, object->Release());
    EXPECT_EQ(1, destroyed.load());
}

// Items from two threads may interleave on the queue; the test checks only that each thread's
// items keep their own order and that no two runs overlap.
TEST(MediaLayerTest, WorkItemsOfOneQueueRunInOrderOneAtATime) {
    uint32_t queue = 0;
    ASSERT_EQ(S_OK, MFAllocateWorkQueue(&queue));
    auto recorder = MfMake<Recorder>();
    std::atomic<int> destroyed{0};
    std::vector<ComPtr<IUnknown>> states;
    for (int i = 0; i < 50; ++i)
        states.push_back(ComPtr<IUnknown>::Adopt(new Tracked(destroyed)));
    // Two threads put items; each one's items must keep their order.
    std::thread other([&] {
        // This thread puts items 25 to 49 while the main thread puts 0 to 24.
        for (int i = 25; i < 50; ++i)
            EXPECT_EQ(S_OK, MFPutWorkItem(queue, recorder.Get(), states[i].Get()));
    });
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(S_OK, MFPutWorkItem(queue, recorder.Get(), states[i].Get()));
    other.join();
    // Polls until all 50 items have run, because MFPutWorkItem returns before its item runs.
    while (recorder->Order().size() < 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(recorder->_overlapped);
    const std::vector<IUnknown*> order = recorder->Order();
    // Picks out the items of one thread in the order they ran and compares them with the order
    // they were put.
    for (int first : {0, 25}) {
        std::vector<IUnknown*> mine;
        for (IUnknown* item : order)
            for (int i = first; i < first + 25; ++i)
                if (item == states[i].Get())
                    mine.push_back(item);
        ASSERT_EQ(25u, mine.size());
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(states[first + i].Get(), mine[i]);
    }
    EXPECT_EQ(S_OK, MFUnlockWorkQueue(queue));
    // Once the queue is unlocked, putting an item fails with MF_E_SHUTDOWN.
    EXPECT_EQ(MF_E_SHUTDOWN, MFPutWorkItem(queue, recorder.Get(), nullptr));
}

// Completes each BeginGetEvent with EndGetEvent on its queue, records the event type and wakes
// WaitFor.
class EventCatcher : public MfCounted<IMFAsyncCallback> {
public:
    explicit EventCatcher(MfEventQueue* queue) : _queue(queue) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IMFAsyncCallback*>(this), iid, object, {MfIid::Unknown, MfIid::AsyncCallback});
    }
    HRESULT Invoke(IMFAsyncResult* result) override {
        ComPtr<IMFMediaEvent> event;
        EXPECT_EQ(S_OK, _queue->EndGetEvent(result, event.Receive()));
        std::lock_guard lock(_mutex);
        _types.push_back(event->GetType());
        _caught.notify_all();
        return S_OK;
    }
    // Blocks until at least count events have been caught, then returns a copy of every type
    // caught so far.
    std::vector<MediaEventType> WaitFor(size_t count) {
        std::unique_lock lock(_mutex);
        _caught.wait(lock, [&] { return _types.size() >= count; });
        return _types;
    }

private:
    ComPtr<MfEventQueue> _queue;
    std::mutex _mutex;
    std::condition_variable _caught;
    std::vector<MediaEventType> _types;
};

TEST(MediaLayerTest, EventQueueGivesEventsSynchronouslyAndThroughBeginEnd) {
    ComPtr<MfEventQueue> queue;
    ASSERT_EQ(S_OK, MFCreateEventQueue(queue.Receive()));
    ComPtr<IMFMediaEvent> event;
    // The no-wait flag returns MF_E_NO_EVENTS_AVAILABLE at once from an empty queue instead of
    // blocking.
    EXPECT_EQ(MF_E_NO_EVENTS_AVAILABLE, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Receive()));

    ASSERT_EQ(S_OK, queue->QueueEvent(MEStreamSinkStarted, S_OK, 0));
    ASSERT_EQ(S_OK, queue->GetEvent(0, event.Receive()));
    EXPECT_EQ(MEStreamSinkStarted, event->GetType());

    // A request made before the event and one made after it both get theirs.
    auto catcher = MfMake<EventCatcher>(queue.Get());
    ASSERT_EQ(S_OK, queue->BeginGetEvent(catcher.Get(), nullptr));
    // Only one BeginGetEvent may be pending; a second one is refused while the first waits.
    EXPECT_EQ(MF_E_INVALIDREQUEST, queue->BeginGetEvent(catcher.Get(), nullptr));
    ASSERT_EQ(S_OK, queue->QueueEvent(MEStreamSinkRequestSample, S_OK, 0));
    // Waiting here ensures that the marker is queued while no request is pending, so it must stay
    // queued until the next BeginGetEvent.
    catcher->WaitFor(1);
    ASSERT_EQ(S_OK, queue->QueueEvent(MEStreamSinkMarker, S_OK, 7));
    ASSERT_EQ(S_OK, queue->BeginGetEvent(catcher.Get(), nullptr));
    EXPECT_EQ((std::vector<MediaEventType>{MEStreamSinkRequestSample, MEStreamSinkMarker}), catcher->WaitFor(2));
}

// Shutdown wakes a GetEvent blocked on an empty queue with MF_E_SHUTDOWN; after that, queueing an
// event and starting a request both fail.
TEST(MediaLayerTest, ShutdownWakesAWaitingReaderAndRefusesEverything) {
    ComPtr<MfEventQueue> queue;
    ASSERT_EQ(S_OK, MFCreateEventQueue(queue.Receive()));
    // Stays S_OK if the blocked read never returns.
    HRESULT waited = S_OK;
    std::thread reader([&] {
        ComPtr<IMFMediaEvent> event;
        waited = queue->GetEvent(0, event.Receive());
    });
    // Gives the reader time to block before Shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(S_OK, queue->Shutdown());
    reader.join();
    EXPECT_EQ(MF_E_SHUTDOWN, waited);
    EXPECT_EQ(MF_E_SHUTDOWN, queue->QueueEvent(MEError, E_FAIL, 0));
    auto catcher = MfMake<EventCatcher>(queue.Get());
    EXPECT_EQ(MF_E_SHUTDOWN, queue->BeginGetEvent(catcher.Get(), nullptr));
}

} // namespace
