/*
 * Implements the event queue. QueueEvent appends immutable events, and a consumer takes them
 * either with GetEvent, which may block on the condition variable, or through one pending
 * BeginGetEvent request. dispatchLocked wraps the oldest event in an async result and runs that
 * request's callback on the standard work queue. One mutex guards all state, and Shutdown empties
 * the queue, drops any request and wakes every waiter.
 */
#include "platform/media/MediaEvents.h"

HRESULT IMFMediaEvent::QueryInterface(MfIid iid, void** object) {
    return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
}

HRESULT MFCreateEventQueue(MfEventQueue** queue) {
    if (!queue)
        return E_POINTER;
    *queue = new MfEventQueue();
    return S_OK;
}

HRESULT MfEventQueue::QueryInterface(MfIid iid, void** object) {
    return MfAnswer(static_cast<IMFMediaEventGenerator*>(this), iid, object, {MfIid::Unknown, MfIid::MediaEventGenerator});
}

HRESULT MfEventQueue::GetEvent(uint32_t flags, IMFMediaEvent** event) {
    if (!event)
        return E_POINTER;
    *event = nullptr;
    std::unique_lock lock(_mutex);
    if (_callback)
        return MF_E_INVALIDREQUEST; // an asynchronous request is pending
    if (!(flags & MF_EVENT_FLAG_NO_WAIT))
        _changed.wait(lock, [this] { return _shutDown || !_events.empty(); });
    // Shutdown is checked after the wait, so a waiter woken by Shutdown returns MF_E_SHUTDOWN.
    // With NO_WAIT and nothing queued, the result is MF_E_NO_EVENTS_AVAILABLE.
    if (_shutDown)
        return MF_E_SHUTDOWN;
    if (_events.empty())
        return MF_E_NO_EVENTS_AVAILABLE;
    _events.front().CopyTo(event);
    _events.pop_front();
    return S_OK;
}

HRESULT MfEventQueue::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    if (!callback)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (_shutDown)
        return MF_E_SHUTDOWN;
    if (_callback)
        return MF_E_INVALIDREQUEST;
    _callback = callback;
    _callbackState = state;
    // If an event is already queued, the request is served at once.
    dispatchLocked();
    return S_OK;
}

// Expects a result made by dispatchLocked, whose object is an IMFMediaEvent. The AddRef outlives
// the release done by object's destructor, leaving the caller one reference.
HRESULT MfEventQueue::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    if (!result || !event)
        return E_POINTER;
    *event = nullptr;
    if (FAILED(result->GetStatus()))
        return result->GetStatus();
    ComPtr<IUnknown> object;
    if (FAILED(result->GetObject(object.Receive())))
        return E_INVALIDARG;
    *event = static_cast<IMFMediaEvent*>(object.Get());
    (*event)->AddRef();
    return S_OK;
}

HRESULT MfEventQueue::QueueEvent(MediaEventType type, HRESULT status, int64_t value) {
    std::lock_guard lock(_mutex);
    if (_shutDown)
        return MF_E_SHUTDOWN;
    _events.push_back(MfMake<IMFMediaEvent>(type, status, value));
    _changed.notify_all();
    dispatchLocked();
    return S_OK;
}

HRESULT MfEventQueue::Shutdown() {
    std::lock_guard lock(_mutex);
    _shutDown = true;
    _events.clear();
    _callback.Reset();
    _callbackState.Reset();
    _changed.notify_all();
    return S_OK;
}

// When the hand-off succeeds, the event leaves the queue. The request is cleared in every case, so
// each BeginGetEvent delivers at most one event.
void MfEventQueue::dispatchLocked() {
    if (!_callback || _events.empty())
        return;
    ComPtr<IMFAsyncResult> result;
    if (SUCCEEDED(MFCreateAsyncResult(_events.front().Get(), _callback.Get(), _callbackState.Get(), result.Receive())) &&
        SUCCEEDED(MFInvokeCallback(result.Get())))
        _events.pop_front();
    _callback.Reset();
    _callbackState.Reset();
}
