// Media events and the event queue every event generator of the layer uses.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/media/MediaAsync.h"

using MediaEventType = uint32_t;
inline constexpr MediaEventType MEError = 1;
inline constexpr MediaEventType MESessionTopologyStatus = 111;
inline constexpr MediaEventType MESessionStarted = 103;
inline constexpr MediaEventType MESessionStopped = 105;
inline constexpr MediaEventType MESessionClosed = 106;
inline constexpr MediaEventType MESessionEnded = 107;
inline constexpr MediaEventType MEStreamSinkStarted = 301;
inline constexpr MediaEventType MEStreamSinkStopped = 302;
inline constexpr MediaEventType MEStreamSinkPaused = 303;
inline constexpr MediaEventType MEStreamSinkRequestSample = 305;
inline constexpr MediaEventType MEStreamSinkMarker = 306;

inline constexpr int64_t MF_TOPOSTATUS_READY = 100;

// One event: its type, its status and an integer value (a topology status,
// a marker's context). Immutable once made.
class IMFMediaEvent : public MfCounted<IUnknown> {
public:
    IMFMediaEvent(MediaEventType type, HRESULT status, int64_t value) : _type(type), _status(status), _value(value) {}
    HRESULT QueryInterface(MfIid iid, void** object) override;
    MediaEventType GetType() const { return _type; }
    HRESULT GetStatus() const { return _status; }
    int64_t GetValue() const { return _value; }

private:
    MediaEventType _type;
    HRESULT _status;
    int64_t _value;
};

inline constexpr uint32_t MF_EVENT_FLAG_NO_WAIT = 1;

struct IMFMediaEventGenerator : IUnknown {
    // Waits for the next event unless flags hold MF_EVENT_FLAG_NO_WAIT.
    virtual HRESULT GetEvent(uint32_t flags, IMFMediaEvent** event) = 0;
    // One request at a time: the callback runs on the standard queue once an
    // event is there, and EndGetEvent takes it from the result.
    virtual HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) = 0;
    virtual HRESULT QueueEvent(MediaEventType type, HRESULT status, int64_t value) = 0;
};

// The event queue behind a generator. After Shutdown every call gives
// MF_E_SHUTDOWN and a waiting GetEvent returns with it.
class MfEventQueue : public MfCounted<IMFMediaEventGenerator> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override;
    HRESULT GetEvent(uint32_t flags, IMFMediaEvent** event) override;
    HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    HRESULT QueueEvent(MediaEventType type, HRESULT status, int64_t value) override;
    HRESULT Shutdown();

private:
    ~MfEventQueue() override = default;
    // Hands the oldest event to a waiting BeginGetEvent request.
    void dispatchLocked();

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<ComPtr<IMFMediaEvent>> _events;
    ComPtr<IMFAsyncCallback> _callback;
    ComPtr<IUnknown> _callbackState;
    bool _shutDown = false;
};

[[nodiscard]] HRESULT MFCreateEventQueue(MfEventQueue** queue);
