// The PCM media sink: one stream sink that writes the bytes of every sample
// it is given, unchanged and without a header, into a writable byte stream,
// and closes that stream when it is finalised.
//
// Every method takes the object's lock. The stream's operations run later,
// one at a time, on a private work queue; what they write may wait on the
// byte stream while the reader is behind.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/media/MediaInterfaces.h"
#include "platform/media/PresentationClock.h"

// Forward declaration needed because CWavStream holds a CWavSink reference.
class CWavSink;

// The stream sink's markers, found in the sample queue by their interface.
class CMarker : public MfCounted<IUnknown> {
public:
    // Stores the three values as given; PlaceMarker passes 0 for a null value or context.
    CMarker(int type, int64_t value, int64_t context) : _type(type), _value(value), _context(context) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown, MfIid::Marker});
    }
    // Each getter returns E_POINTER for a null target and leaves it untouched.
    HRESULT GetMarkerType(int* type) const { return give(_type, type); }
    HRESULT GetMarkerValue(int64_t* value) const { return give(_value, value); }
    HRESULT GetContext(int64_t* context) const { return give(_context, context); }

private:
    template <class T>
    static HRESULT give(T kept, T* target) {
        if (!target)
            return E_POINTER;
        *target = kept;
        return S_OK;
    }
    int _type;
    int64_t _value;
    int64_t _context;
};

// The one stream sink and its media type handler; only CWavSink::Create constructs it, through the
// friend declaration.
class CWavStream : public IMFStreamSink, public IMFMediaTypeHandler {
public:
    // The values index the rows of kAllowed, so this order must match the table's rows.
    enum State { NoType = 0, Ready = 1, Started = 2, Stopped = 3, Paused = 4, Finalized = 5 };
    // The values index the columns of kAllowed, so this order must match the table's columns.
    enum Request { SetType, Start, Restart, Pause, Stop, Sample, Marker, Finalize };
    // Operation codes start at 1 and travel to dispatch inside work items.
    enum Operation { OpStart = 1, OpRestart, OpPause, OpStop, OpProcessSample, OpPlaceMarker, OpFinalize };

    // The number of a stream's one stream sink.
    static constexpr uint32_t kIdentifier = 1;
    // A start offset equal to this keeps the start time already stored.
    static constexpr int64_t kCurrentPosition = INT64_MAX;

    // Must succeed before the stream is used; it needs a writable byte stream.
    [[nodiscard]] HRESULT Initialize(CWavSink* sink, IMFByteStream* stream);

    HRESULT QueryInterface(MfIid iid, void** object) override;
    uint32_t AddRef() override { return ++_references; }
    uint32_t Release() override;

    HRESULT GetEvent(uint32_t flags, IMFMediaEvent** event) override;
    HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    HRESULT QueueEvent(MediaEventType type, HRESULT status, int64_t value) override;

    HRESULT GetMediaSink(IMFMediaSink** sink) override;
    HRESULT GetIdentifier(uint32_t* identifier) override;
    HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** handler) override;
    HRESULT ProcessSample(IMFSample* sample) override;
    HRESULT PlaceMarker(int markerType, const int64_t* value, const int64_t* context) override;
    HRESULT Flush() override;

    HRESULT IsMediaTypeSupported(IMFMediaType* type, IMFMediaType** closest) override;
    HRESULT GetMediaTypeCount(uint32_t* count) override;
    HRESULT GetMediaTypeByIndex(uint32_t index, IMFMediaType** type) override;
    HRESULT SetCurrentMediaType(IMFMediaType* type) override;
    HRESULT GetCurrentMediaType(IMFMediaType** type) override;
    HRESULT GetMajorType(MfMajorType* major) override;

    // Requests of the sink.
    HRESULT StartAt(int64_t offset);
    HRESULT RestartClock();
    HRESULT PauseClock();
    HRESULT StopClock();
    HRESULT BeginFinalize(IMFAsyncCallback* callback, IUnknown* state);
    HRESULT Shutdown();

    // Both read under the lock, so they can be called from any thread.
    State CurrentState();
    int64_t BytesWritten();

private:
    friend class CWavSink;
    class CAsyncOperation;
    // Embedded in the stream, so its reference count is forwarded to the owner and it never
    // outlives the stream. Invoke runs each work item's operation through dispatch.
    class CAsyncCallback : public IMFAsyncCallback {
    public:
        explicit CAsyncCallback(CWavStream* owner) : _owner(owner) {}
        HRESULT QueryInterface(MfIid iid, void** object) override {
            return MfAnswer(static_cast<IMFAsyncCallback*>(this), iid, object, {MfIid::Unknown, MfIid::AsyncCallback});
        }
        uint32_t AddRef() override { return _owner->AddRef(); }
        uint32_t Release() override { return _owner->Release(); }
        HRESULT Invoke(IMFAsyncResult* result) override { return _owner->dispatch(result); }

    private:
        CWavStream* _owner;
    };

    // Private, so instances come only from CWavSink::Create, which adopts the starting reference.
    CWavStream() = default;
    ~CWavStream() override = default;

    HRESULT checkLocked();
    HRESULT allowLocked(Request request);
    HRESULT queueOperationLocked(Operation operation);
    HRESULT dispatch(IMFAsyncResult* result);
    HRESULT runQueueLocked(bool write);
    HRESULT writeSampleLocked(IMFSample* sample);

    // Starts at 1 for the creator; the object deletes itself when the count reaches zero.
    std::atomic<uint32_t> _references{1};
    std::mutex _mutex;
    // Set once by Shutdown and never cleared.
    bool _shutDown = false;
    // Changed as soon as a request is accepted, before its queued work runs.
    State _state = NoType;
    uint32_t _workQueue = 0;
    CAsyncCallback _callback{this};
    ComPtr<MfEventQueue> _events;
    // Samples timed before this are dropped unwritten.
    int64_t _startTime = 0;
    // Counts only bytes the byte stream reports as written.
    int64_t _bytesWritten = 0;
    // Holds samples and CMarker objects in arrival order; the owners are drained by runQueueLocked
    // and cleared by Flush and Shutdown.
    std::deque<ComPtr<IUnknown>> _samples;
    // A strong reference to the owning sink, released by Shutdown.
    ComPtr<CWavSink> _sink;
    ComPtr<IMFByteStream> _byteStream;
    ComPtr<IMFMediaType> _currentType;
    // Set by the first accepted BeginFinalize and invoked when OpFinalize runs.
    ComPtr<IMFAsyncResult> _finalizeResult;

};

// The media sink and the clock's state sink in one object; clock notifications become requests of
// the single stream.
class CWavSink : public IMFFinalizableMediaSink, public IMFClockStateSink {
public:
    // E_INVALIDARG when either is null; the sink comes back as its media
    // sink interface with the caller's one reference.
    [[nodiscard]] static HRESULT Create(IMFByteStream* stream, IMFMediaSink** sink);

    HRESULT QueryInterface(MfIid iid, void** object) override;
    uint32_t AddRef() override { return ++_references; }
    uint32_t Release() override;

    HRESULT GetCharacteristics(uint32_t* characteristics) override;
    HRESULT AddStreamSink(uint32_t, IMFMediaType*, IMFStreamSink**) override;
    HRESULT RemoveStreamSink(uint32_t) override;
    HRESULT GetStreamSinkCount(uint32_t* count) override;
    HRESULT GetStreamSinkByIndex(uint32_t index, IMFStreamSink** stream) override;
    HRESULT GetStreamSinkById(uint32_t identifier, IMFStreamSink** stream) override;
    HRESULT SetPresentationClock(IMFPresentationClock* clock) override;
    HRESULT GetPresentationClock(IMFPresentationClock** clock) override;
    HRESULT Shutdown() override;
    HRESULT BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT EndFinalize(IMFAsyncResult* result) override;

    HRESULT OnClockStart(int64_t systemTime, int64_t startOffset) override;
    HRESULT OnClockStop(int64_t systemTime) override;
    HRESULT OnClockPause(int64_t systemTime) override;
    HRESULT OnClockRestart(int64_t systemTime) override;
    HRESULT OnClockSetRate(int64_t systemTime, float rate) override;

private:
    // Private, so instances come only from Create.
    CWavSink() = default;
    ~CWavSink() override = default;
    HRESULT checkLocked();
    // Runs a request of the stream under the sink's lock.
    template <class Call>
    HRESULT withStream(Call call);

    std::atomic<uint32_t> _references{1};
    std::mutex _mutex;
    bool _shutDown = false;
    // Exactly one stream, set in Create and moved out by Shutdown.
    ComPtr<CWavStream> _stream;
    // The clock the sink is registered with as a state sink, if any.
    ComPtr<IMFPresentationClock> _clock;
};
