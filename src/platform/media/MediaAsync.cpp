/*
 * Runs the layer's asynchronous calls on numbered work queues. Each queue is one std::thread that
 * drains a deque of AsyncResult items, calling each item's callback with the item itself as the
 * result. WorkQueues is a process-wide map from numbers to queues: the standard queue is made on
 * first lookup, private queues by MFAllocateWorkQueue, and MFUnlockWorkQueue stops and retires
 * them. MFInvokeCallback and MFPutWorkItem both end in WorkQueue::Put, which refuses items once
 * the queue is stopping. MFStartup and MFShutdown keep an atomic count of starts, which
 * MfStartCount reports.
 */
#include "platform/media/MediaAsync.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The result handed to a callback's Invoke. It holds references to the produced object, the
// callback and the caller's state, plus a status that is atomic so it can be set and read from
// different threads.
class AsyncResult : public MfCounted<IMFAsyncResult> {
public:
    AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
        : _object(object), _callback(callback), _state(state) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IMFAsyncResult*>(this), iid, object, {MfIid::Unknown, MfIid::AsyncResult});
    }
    HRESULT GetStatus() override { return _status; }
    HRESULT SetStatus(HRESULT status) override { _status = status; return S_OK; }
    HRESULT GetState(IUnknown** state) override { return copyOut(_state, state); }
    HRESULT GetObject(IUnknown** object) override { return copyOut(_object, object); }
    IMFAsyncCallback* Callback() const { return _callback.Get(); }

private:
    // Always writes to target, either an owned reference or null. An empty source still writes
    // null but returns E_POINTER, so asking for a state or object that was never given fails.
    static HRESULT copyOut(const ComPtr<IUnknown>& source, IUnknown** target) {
        if (!target)
            return E_POINTER;
        source.CopyTo(target);
        return source ? S_OK : E_POINTER;
    }
    ComPtr<IUnknown> _object;
    ComPtr<IMFAsyncCallback> _callback;
    ComPtr<IUnknown> _state;
    std::atomic<HRESULT> _status{S_OK};
};

// One thread running its items in order.
class WorkQueue {
public:
    // _thread is declared last, so the mutex, condition variable and deque are built before run
    // starts using them.
    WorkQueue() : _thread([this] { run(); }) {}
    ~WorkQueue() { Stop(); }

    // Returns false once Stop has been called, so nothing is queued behind a thread that is
    // leaving; callers turn that into MF_E_SHUTDOWN.
    bool Put(ComPtr<AsyncResult> item) {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return false;
        _items.push_back(std::move(item));
        _changed.notify_one();
        return true;
    }

    // Pending items are dropped without being invoked. Called from inside a running item, join
    // would wait on its own thread, so that case detaches instead. A second Stop finds the thread
    // not joinable and returns.
    void Stop() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
            _items.clear();
            _changed.notify_one();
        }
        if (!_thread.joinable())
            return;
        if (_thread.get_id() == std::this_thread::get_id())
            _thread.detach(); // the running item ends the thread when it returns
        else
            _thread.join();
    }

private:
    // The lock is held only while waiting and taking an item. It is released around Invoke so a
    // callback can Put more items on the same queue without deadlocking.
    void run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _changed.wait(lock, [this] { return _stopping || !_items.empty(); });
            if (_stopping)
                return;
            ComPtr<AsyncResult> item = std::move(_items.front());
            _items.pop_front();
            lock.unlock();
            item->Callback()->Invoke(item.Get());
            // Drops this reference before relocking, so if it is the last one the item is
            // destroyed without the queue's mutex held.
            item.Reset();
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<ComPtr<AsyncResult>> _items;
    bool _stopping = false;
    std::thread _thread;
};

// Every queue of the process, by number. A detached queue (stopped from its
// own thread) is kept until the process ends, since its thread still runs.
class WorkQueues {
public:
    static WorkQueues& Instance() {
        static WorkQueues queues;
        return queues;
    }

    // Numbers start just above the standard queue's number and only grow, so a number freed by
    // Unlock is not handed out again.
    uint32_t Allocate() {
        std::lock_guard lock(_mutex);
        const uint32_t id = _next++;
        _queues[id] = std::make_shared<WorkQueue>();
        return id;
    }

    std::shared_ptr<WorkQueue> Find(uint32_t id) {
        std::lock_guard lock(_mutex);
        // The standard queue is created lazily by its first lookup, and Unlock never removes it
        // because MFUnlockWorkQueue refuses its number.
        if (id == MFASYNC_CALLBACK_QUEUE_STANDARD && !_queues.count(id))
            _queues[id] = std::make_shared<WorkQueue>();
        auto found = _queues.find(id);
        return found == _queues.end() ? nullptr : found->second;
    }

    // The queue leaves the map under the lock, but Stop runs outside it, because Stop may join a
    // thread whose running item calls back into WorkQueues. The stopped queue is then kept in
    // _stopped, so a detached thread never outlives its WorkQueue.
    bool Unlock(uint32_t id) {
        std::shared_ptr<WorkQueue> queue;
        {
            std::lock_guard lock(_mutex);
            auto found = _queues.find(id);
            if (found == _queues.end())
                return false;
            queue = found->second;
            _queues.erase(found);
        }
        queue->Stop();
        std::lock_guard lock(_mutex);
        _stopped.push_back(std::move(queue));
        return true;
    }

private:
    WorkQueues() = default;
    ~WorkQueues() {
        std::lock_guard lock(_mutex);
        for (auto& [id, queue] : _queues)
            queue->Stop();
    }

    std::mutex _mutex;
    uint32_t _next = MFASYNC_CALLBACK_QUEUE_STANDARD + 1;
    std::map<uint32_t, std::shared_ptr<WorkQueue>> _queues;
    std::deque<std::shared_ptr<WorkQueue>> _stopped;
};

std::atomic<int> g_starts{0};

} // namespace

HRESULT MFStartup(uint32_t version, uint32_t) {
    if (version != MF_VERSION)
        return E_INVALIDARG;
    ++g_starts;
    return S_OK;
}

// The compare-exchange decrements only while the count is positive, and a lost race reloads count
// and retries. For example, with the count at 1, two concurrent calls give one S_OK and one
// MF_E_NOT_INITIALIZED.
HRESULT MFShutdown() {
    int count = g_starts.load();
    while (count > 0 && !g_starts.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? S_OK : MF_E_NOT_INITIALIZED;
}

int MfStartCount() { return g_starts.load(); }

// The new object's initial reference goes to the caller.
HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) {
    if (!result)
        return E_POINTER;
    *result = new AsyncResult(object, callback, state);
    return S_OK;
}

HRESULT MFInvokeCallback(IMFAsyncResult* result) {
    if (!result)
        return E_POINTER;
    // The cast is valid only for results made by MFCreateAsyncResult. The ComPtr built from item
    // adds the reference the queue keeps until the callback has run.
    auto* item = static_cast<AsyncResult*>(result);
    if (!item->Callback())
        return E_POINTER;
    std::shared_ptr<WorkQueue> queue = WorkQueues::Instance().Find(MFASYNC_CALLBACK_QUEUE_STANDARD);
    return queue->Put(ComPtr<AsyncResult>(item)) ? S_OK : MF_E_SHUTDOWN;
}

HRESULT MFAllocateWorkQueue(uint32_t* queue) {
    if (!queue)
        return E_POINTER;
    *queue = WorkQueues::Instance().Allocate();
    return S_OK;
}

HRESULT MFUnlockWorkQueue(uint32_t queue) {
    if (queue == MFASYNC_CALLBACK_QUEUE_STANDARD)
        return E_INVALIDARG;
    return WorkQueues::Instance().Unlock(queue) ? S_OK : E_INVALIDARG;
}

HRESULT MFPutWorkItem(uint32_t queue, IMFAsyncCallback* callback, IUnknown* state) {
    if (!callback)
        return E_POINTER;
    std::shared_ptr<WorkQueue> target = WorkQueues::Instance().Find(queue);
    if (!target)
        return MF_E_SHUTDOWN;
    // Adopt takes over the new item's only reference, so the queue is its sole owner. The object
    // slot is empty, so GetObject on this result returns E_POINTER.
    return target->Put(ComPtr<AsyncResult>::Adopt(new AsyncResult(nullptr, callback, state))) ? S_OK
                                                                                                : MF_E_SHUTDOWN;
}
