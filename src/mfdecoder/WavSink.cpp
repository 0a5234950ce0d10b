/*
 * Implements a PCM audio media sink with exactly one stream sink. The sink forwards clock
 * notifications and finalisation to its stream under the sink's own lock. The stream checks each
 * request against a state table, sets its new state at once, and posts an operation code to its
 * private work queue, where dispatch later does the matching work under the stream's lock. Samples
 * and markers wait together in one queue in arrival order; draining it writes sample buffers to
 * the byte stream and raises marker events. Finalisation closes the byte stream and completes the
 * caller's async result, and Shutdown on either object sets a flag that most later calls check to
 * fail with MF_E_SHUTDOWN.
 */
#include "mfdecoder/WavSink.h"

#include <array>

namespace {

// Which requests each state allows, by CWavStream::State and ::Request.
constexpr bool kAllowed[6][8] = {
    //  type  start  restart pause  stop   sample marker finalize
    {true, false, false, false, false, false, false, false}, // no type
    {true, true, false, true, true, false, true, true},      // ready
    {false, true, false, true, true, true, true, true},      // started
    {false, true, true, true, true, true, true, true},       // stopped
    {false, true, false, false, true, false, true, true},    // paused
    {false, false, false, false, false, false, false, false}, // finalised
};

// One row of the formats that GetMediaTypeByIndex offers; block align and byte rate are derived
// from these three values.
struct OfferedFormat {
    uint32_t rate;
    uint32_t bits;
    uint32_t channels;
};

// The array order is the index order: stereo rows first, then mono, each falling from 48000 to
// 22050 Hz with 16 bits before 8. Every row meets validatePcm, because GetMediaTypeByIndex derives
// block align and average rate from the row.
constexpr std::array<OfferedFormat, 12> kOfferedFormats = {{
    {48000, 16, 2}, {48000, 8, 2}, {44100, 16, 2}, {44100, 8, 2}, {22050, 16, 2}, {22050, 8, 2},
    {48000, 16, 1}, {48000, 8, 1}, {44100, 16, 1}, {44100, 8, 1}, {22050, 16, 1}, {22050, 8, 1},
}};

// Accepts only uncompressed PCM audio with 1 or 2 channels, 8 or 16 bits and no extra format
// bytes, whose block align and byte rate agree with those values. For example, 2 channels at 16
// bits and 44100 Hz need nBlockAlign 4 and nAvgBytesPerSec 176400, and any other average is
// rejected.
HRESULT validatePcm(IMFMediaType* type) {
    if (!type)
        return E_INVALIDARG;
    if (type->majorType != MfMajorType::Audio)
        return MF_E_INVALIDTYPE;
    WAVEFORMATEX format;
    // A failed conversion and a non-PCM tag both give MF_E_INVALIDMEDIATYPE. A null type gives
    // E_INVALIDARG and a non-audio major type gives MF_E_INVALIDTYPE, so callers can tell the
    // three cases apart.
    if (FAILED(MFCreateWaveFormatExFromMFMediaType(type, &format)) || format.wFormatTag != WAVE_FORMAT_PCM)
        return MF_E_INVALIDMEDIATYPE;
    const bool shapeOk = (format.nChannels == 1 || format.nChannels == 2) &&
                         (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) && format.cbSize == 0 &&
                         format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
    // The product is taken in 64 bits so that block align times rate cannot wrap before the
    // comparison.
    const uint64_t average = uint64_t(format.nBlockAlign) * format.nSamplesPerSec;
    if (!shapeOk || average != format.nAvgBytesPerSec)
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

// The operation code a queued work item carries.
class OperationCode : public MfCounted<IUnknown> {
public:
    // Carries one CWavStream::Operation value as the state object of a work item. dispatch reads
    // it back by casting the item's state to this type.
    explicit OperationCode(int code) : code(code) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    const int code;
};

} // namespace

class CWavStream::CAsyncOperation : public OperationCode {
    using OperationCode::OperationCode;
};

// --- the stream ---------------------------------------------------------

HRESULT CWavStream::Initialize(CWavSink* sink, IMFByteStream* stream) {
    // The writable check runs first, so a read-only byte stream fails with E_FAIL before any event
    // queue or work queue is created.
    uint32_t capabilities = 0;
    if (FAILED(stream->GetCapabilities(&capabilities)) || !(capabilities & MFBYTESTREAM_IS_WRITABLE))
        return E_FAIL;
    if (HRESULT result = MFCreateEventQueue(_events.Receive()); FAILED(result))
        return result;
    // This work queue belongs to the stream alone; Shutdown gives it back with MFUnlockWorkQueue.
    if (HRESULT result = MFAllocateWorkQueue(&_workQueue); FAILED(result))
        return result;
    _byteStream = stream;
    _sink = sink;
    return S_OK;
}

// The media type handler is answered through its own base, so the caller gets that base's pointer;
// every other id goes through the IMFStreamSink base.
HRESULT CWavStream::QueryInterface(MfIid iid, void** object) {
    if (iid == MfIid::MediaTypeHandler)
        return MfAnswer(static_cast<IMFMediaTypeHandler*>(this), iid, object, {iid});
    return MfAnswer(static_cast<IMFStreamSink*>(this), iid, object,
                    {MfIid::Unknown, MfIid::StreamSink, MfIid::MediaEventGenerator});
}

// The decrement is atomic, so only the thread that brings the count to zero deletes. The embedded
// callback's AddRef and Release also land here.
uint32_t CWavStream::Release() {
    const uint32_t left = --_references;
    if (left == 0)
        delete this;
    return left;
}

// The caller must hold _mutex.
HRESULT CWavStream::checkLocked() { return _shutDown ? MF_E_SHUTDOWN : S_OK; }

// Shutdown is checked first, so MF_E_SHUTDOWN wins over a refused request. Worked case: a sample
// in Ready looks up kAllowed[1][5], which is false, so the result is MF_E_INVALIDREQUEST.
HRESULT CWavStream::allowLocked(Request request) {
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    return kAllowed[_state][request] ? S_OK : MF_E_INVALIDREQUEST;
}

// The event calls wait without the stream's lock: a reader of events must
// not hold up the operations that make them.
HRESULT CWavStream::GetEvent(uint32_t flags, IMFMediaEvent** event) {
    // The local reference keeps the queue alive if Shutdown resets _events while this call is
    // still waiting.
    ComPtr<MfEventQueue> events;
    {
        std::lock_guard lock(_mutex);
        if (HRESULT result = checkLocked(); FAILED(result))
            return result;
        events = _events;
    }
    return events->GetEvent(flags, event);
}

HRESULT CWavStream::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    return _events->BeginGetEvent(callback, state);
}

HRESULT CWavStream::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    std::lock_guard lock(_mutex);
    if (HRESULT status = checkLocked(); FAILED(status))
        return status;
    return _events->EndGetEvent(result, event);
}

// Outside callers add to the same queue that dispatch fills.
HRESULT CWavStream::QueueEvent(MediaEventType type, HRESULT status, int64_t value) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    return _events->QueueEvent(type, status, value);
}

// The caller receives the owning sink with one added reference.
HRESULT CWavStream::GetMediaSink(IMFMediaSink** sink) {
    if (!sink)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    *sink = _sink.Get();
    (*sink)->AddRef();
    return S_OK;
}

HRESULT CWavStream::GetIdentifier(uint32_t* identifier) {
    if (!identifier)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    *identifier = kIdentifier;
    return S_OK;
}

HRESULT CWavStream::GetMediaTypeHandler(IMFMediaTypeHandler** handler) {
    if (!handler)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    // QueryInterface does not take _mutex, so it can be called here while the lock is held.
    return QueryInterface(MfIid::MediaTypeHandler, reinterpret_cast<void**>(handler));
}

// The sample is only queued here and is written later on the work queue. There is one work item
// per sample, but each item drains the whole queue, so a later item may find the queue already
// empty.
HRESULT CWavStream::ProcessSample(IMFSample* sample) {
    if (!sample)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Sample); FAILED(result))
        return result;
    _samples.emplace_back(sample);
    return _state == Paused ? S_OK : queueOperationLocked(OpProcessSample);
}

HRESULT CWavStream::PlaceMarker(int markerType, const int64_t* value, const int64_t* context) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Marker); FAILED(result))
        return result;
    // The marker shares the deque with the samples, so its event follows the writing of every
    // sample queued before it. A null value or context is stored as 0. Adopt takes over the
    // reference the constructor gave.
    _samples.push_back(ComPtr<IUnknown>::Adopt(new CMarker(markerType, value ? *value : 0, context ? *context : 0)));
    // While paused, the marker waits without a work item, and the drain run by the next Start
    // picks it up.
    return _state == Paused ? S_OK : queueOperationLocked(OpPlaceMarker);
}

// Runs on the caller's thread. It drops queued samples unwritten and raises each queued marker's
// event with E_ABORT.
HRESULT CWavStream::Flush() {
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    return runQueueLocked(false);
}

// No closest type is ever proposed; the answer is only whether validatePcm accepts the type.
HRESULT CWavStream::IsMediaTypeSupported(IMFMediaType* type, IMFMediaType** closest) {
    if (closest)
        *closest = nullptr;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    return validatePcm(type);
}

// Takes no lock and skips the shutdown check, since the answer comes from a constant table.
HRESULT CWavStream::GetMediaTypeCount(uint32_t* count) {
    if (!count)
        return E_INVALIDARG;
    *count = kOfferedFormats.size();
    return S_OK;
}

HRESULT CWavStream::GetMediaTypeByIndex(uint32_t index, IMFMediaType** type) {
    if (!type)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    // An index past the end gives MF_E_NO_MORE_TYPES, which ends an enumeration over the types.
    if (index >= kOfferedFormats.size())
        return MF_E_NO_MORE_TYPES;
    const OfferedFormat& row = kOfferedFormats[index];
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(row.channels);
    format.nSamplesPerSec = row.rate;
    format.wBitsPerSample = static_cast<uint16_t>(row.bits);
    // Row 0 gives 2 × 16 / 8 = 4 bytes per frame and 48000 × 4 = 192000 bytes per second.
    format.nBlockAlign = static_cast<uint16_t>(row.channels * row.bits / 8);
    format.nAvgBytesPerSec = row.rate * format.nBlockAlign;
    if (HRESULT result = MFCreateMediaType(type); FAILED(result))
        return result;
    return MFInitMediaTypeFromWaveFormatEx(*type, format);
}

// The table allows a type only in NoType or Ready, so the type cannot change once the stream has
// started. A type that passes moves the stream to Ready.
HRESULT CWavStream::SetCurrentMediaType(IMFMediaType* type) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(SetType); FAILED(result))
        return result;
    if (HRESULT result = validatePcm(type); FAILED(result))
        return result;
    _currentType = type;
    _state = Ready;
    return S_OK;
}

HRESULT CWavStream::GetCurrentMediaType(IMFMediaType** type) {
    if (!type)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    _currentType.CopyTo(type);
    // Before any type is set, this returns MF_E_NOT_INITIALIZED.
    return _currentType ? S_OK : MF_E_NOT_INITIALIZED;
}

// Like GetMediaTypeCount, this takes no lock and skips the shutdown check.
HRESULT CWavStream::GetMajorType(MfMajorType* major) {
    if (!major)
        return E_INVALIDARG;
    *major = MfMajorType::Audio;
    return S_OK;
}

// kCurrentPosition keeps the earlier _startTime, which starts at 0. The state changes before the
// work item runs, so a request checked right after this already sees Started.
HRESULT CWavStream::StartAt(int64_t offset) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Start); FAILED(result))
        return result;
    if (offset != kCurrentPosition)
        _startTime = offset;
    _state = Started;
    return queueOperationLocked(OpStart);
}

// The table allows Restart only from Stopped.
HRESULT CWavStream::RestartClock() {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Restart); FAILED(result))
        return result;
    _state = Started;
    return queueOperationLocked(OpRestart);
}

HRESULT CWavStream::PauseClock() {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Pause); FAILED(result))
        return result;
    _state = Paused;
    return queueOperationLocked(OpPause);
}

// The queued Stop work later discards every waiting sample unwritten.
HRESULT CWavStream::StopClock() {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Stop); FAILED(result))
        return result;
    _state = Stopped;
    return queueOperationLocked(OpStop);
}

// The async result carries no object. OpFinalize fills in its status and invokes the callback.
// Once the state is Finalized, the table refuses every request, including a second finalise.
HRESULT CWavStream::BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = allowLocked(Finalize); FAILED(result))
        return result;
    if (_finalizeResult)
        return MF_E_INVALIDREQUEST;
    if (HRESULT result = MFCreateAsyncResult(nullptr, callback, state, _finalizeResult.Receive()); FAILED(result))
        return result;
    _state = Finalized;
    return queueOperationLocked(OpFinalize);
}

// Works in two phases: the flag is set and the event queue shut down under the lock, then held
// objects are released after the work queue is given back.
HRESULT CWavStream::Shutdown() {
    uint32_t workQueue = 0;
    {
        std::lock_guard lock(_mutex);
        if (HRESULT result = checkLocked(); FAILED(result))
            return result;
        _events->Shutdown();
        workQueue = _workQueue;
        _shutDown = true;
    }
    // Without the lock: an operation still running takes it, sees the
    // shut-down flag and ends.
    (void)MFUnlockWorkQueue(workQueue);
    // The lock is taken again so that no operation still running touches members while they are
    // reset.
    std::lock_guard lock(_mutex);
    _samples.clear();
    _sink.Reset();
    _events.Reset();
    _byteStream.Reset();
    _currentType.Reset();
    _finalizeResult.Reset();
    return S_OK;
}

CWavStream::State CWavStream::CurrentState() {
    std::lock_guard lock(_mutex);
    return _state;
}

int64_t CWavStream::BytesWritten() {
    std::lock_guard lock(_mutex);
    return _bytesWritten;
}

// Each work item gets a new code object. The callback's reference count is the stream's own, so a
// pending item keeps the stream alive.
HRESULT CWavStream::queueOperationLocked(Operation operation) {
    ComPtr<IUnknown> code = ComPtr<IUnknown>::Adopt(new CAsyncOperation(operation));
    return MFPutWorkItem(_workQueue, &_callback, code.Get());
}

// Runs on the work queue thread. The operation code is read before locking, and the shutdown check
// then ends any item that arrives after Shutdown.
HRESULT CWavStream::dispatch(IMFAsyncResult* result) {
    ComPtr<IUnknown> state;
    if (FAILED(result->GetState(state.Receive())))
        return E_INVALIDARG;
    const int operation = static_cast<OperationCode*>(state.Get())->code;
    std::lock_guard lock(_mutex);
    if (HRESULT status = checkLocked(); FAILED(status))
        return status;
    HRESULT status = S_OK;
    switch (operation) {
    // Raises the started event and asks for two samples up front, then writes whatever was queued
    // while stopped or paused. Each written sample later asks for one more, so two requests stay
    // outstanding.
    case OpStart:
    case OpRestart:
        _events->QueueEvent(MEStreamSinkStarted, S_OK, 0);
        _events->QueueEvent(MEStreamSinkRequestSample, S_OK, 0);
        _events->QueueEvent(MEStreamSinkRequestSample, S_OK, 0);
        status = runQueueLocked(true);
        break;
    case OpPause:
        _events->QueueEvent(MEStreamSinkPaused, S_OK, 0);
        break;
    // Queued samples are discarded and markers get E_ABORT. The drain status travels in the
    // stopped event, and S_OK is returned so that no MEError is raised.
    case OpStop:
        status = runQueueLocked(false);
        _events->QueueEvent(MEStreamSinkStopped, status, 0);
        return S_OK;
    // A new sample is requested only after a sample, not a marker, and only when writing
    // succeeded.
    case OpProcessSample:
    case OpPlaceMarker:
        status = runQueueLocked(true);
        if (SUCCEEDED(status) && operation == OpProcessSample)
            _events->QueueEvent(MEStreamSinkRequestSample, S_OK, 0);
        break;
    // Writes what remains, closes the byte stream, and puts the write status into the caller's
    // async result instead of raising MEError. The local copy holds the result while the callback
    // runs.
    case OpFinalize: {
        status = runQueueLocked(true);
        _byteStream->Close();
        ComPtr<IMFAsyncResult> finalize = _finalizeResult;
        finalize->SetStatus(status);
        return MFInvokeCallback(finalize.Get());
    }
    }
    // A failed Start, Restart, sample or marker drain is reported as MEError carrying the failure
    // status.
    if (FAILED(status))
        _events->QueueEvent(MEError, status, 0);
    return status;
}

// Pops entries in arrival order. Markers raise their event with their context, as S_OK when
// writing and E_ABORT when discarding. The first failed write stops the drain and leaves the later
// entries queued.
HRESULT CWavStream::runQueueLocked(bool write) {
    while (!_samples.empty()) {
        ComPtr<IUnknown> entry = std::move(_samples.front());
        _samples.pop_front();
        ComPtr<CMarker> marker;
        // The deque holds IUnknown, so markers are told apart from samples by asking for
        // MfIid::Marker.
        if (SUCCEEDED(entry->QueryInterface(MfIid::Marker, reinterpret_cast<void**>(marker.Receive())))) {
            int64_t context = 0;
            marker->GetContext(&context);
            _events->QueueEvent(MEStreamSinkMarker, write ? S_OK : E_ABORT, context);
            continue;
        }
        if (!write)
            continue;
        // Any entry that is not a marker is treated as a sample.
        if (HRESULT result = writeSampleLocked(static_cast<IMFSample*>(entry.Get())); FAILED(result))
            return result;
    }
    return S_OK;
}

// Writes each buffer in order. A zero-length buffer skips Write, and every buffer is unlocked
// before its error is checked. _bytesWritten grows by the count Write reports, not by the length
// asked for.
HRESULT CWavStream::writeSampleLocked(IMFSample* sample) {
    if (sample->time < _startTime)
        return S_OK; // decoded only to reach the start
    for (const ComPtr<IMFMediaBuffer>& buffer : sample->buffers) {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (HRESULT result = buffer->Lock(&bytes, nullptr, &length); FAILED(result))
            return result;
        uint32_t written = 0;
        const HRESULT result = length ? _byteStream->Write(bytes, length, &written) : S_OK;
        buffer->Unlock();
        if (FAILED(result))
            return result;
        _bytesWritten += written;
    }
    return S_OK;
}

// --- the sink -----------------------------------------------------------

HRESULT CWavSink::Create(IMFByteStream* stream, IMFMediaSink** sink) {
    if (!stream || !sink)
        return E_INVALIDARG;
    *sink = nullptr;
    // Adopt takes over the single reference each object is constructed with.
    ComPtr<CWavSink> made = ComPtr<CWavSink>::Adopt(new CWavSink());
    made->_stream = ComPtr<CWavStream>::Adopt(new CWavStream());
    // On failure, Shutdown flags the sink and shuts down the half-made stream before the error
    // returns.
    if (HRESULT result = made->_stream->Initialize(made.Get(), stream); FAILED(result)) {
        made->Shutdown();
        return result;
    }
    // QueryInterface adds the caller's reference; made drops its own on return, leaving the
    // caller's as the only one.
    return made->QueryInterface(MfIid::MediaSink, reinterpret_cast<void**>(sink));
}

HRESULT CWavSink::QueryInterface(MfIid iid, void** object) {
    if (iid == MfIid::ClockStateSink)
        return MfAnswer(static_cast<IMFClockStateSink*>(this), iid, object, {iid});
    return MfAnswer(static_cast<IMFFinalizableMediaSink*>(this), iid, object,
                    {MfIid::Unknown, MfIid::MediaSink, MfIid::FinalizableMediaSink});
}

uint32_t CWavSink::Release() {
    const uint32_t left = --_references;
    if (left == 0)
        delete this;
    return left;
}

// The caller must hold _mutex.
HRESULT CWavSink::checkLocked() { return _shutDown ? MF_E_SHUTDOWN : S_OK; }

// The sink's lock is held while the call takes the stream's lock, so locks are always taken sink
// first, then stream.
template <class Call>
HRESULT CWavSink::withStream(Call call) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    return call(*_stream);
}

// The stream set is fixed and the sink is rateless.
HRESULT CWavSink::GetCharacteristics(uint32_t* characteristics) {
    if (!characteristics)
        return E_INVALIDARG;
    return withStream([&](CWavStream&) {
        *characteristics = MEDIASINK_FIXED_STREAMS | MEDIASINK_RATELESS;
        return S_OK;
    });
}

// There is always exactly one stream, so adding or removing a stream is refused.
HRESULT CWavSink::AddStreamSink(uint32_t, IMFMediaType*, IMFStreamSink**) {
    return withStream([](CWavStream&) { return MF_E_STREAMSINKS_FIXED; });
}

HRESULT CWavSink::RemoveStreamSink(uint32_t) {
    return withStream([](CWavStream&) { return MF_E_STREAMSINKS_FIXED; });
}

HRESULT CWavSink::GetStreamSinkCount(uint32_t* count) {
    if (!count)
        return E_INVALIDARG;
    return withStream([&](CWavStream&) {
        *count = 1;
        return S_OK;
    });
}

// Only index 0 exists. The stream is handed out with one added reference.
HRESULT CWavSink::GetStreamSinkByIndex(uint32_t index, IMFStreamSink** stream) {
    if (!stream)
        return E_INVALIDARG;
    return withStream([&](CWavStream& own) {
        if (index != 0)
            return MF_E_INVALIDINDEX;
        *stream = &own;
        own.AddRef();
        return S_OK;
    });
}

// Only CWavStream::kIdentifier matches.
HRESULT CWavSink::GetStreamSinkById(uint32_t identifier, IMFStreamSink** stream) {
    if (!stream)
        return E_INVALIDARG;
    return withStream([&](CWavStream& own) {
        if (identifier != CWavStream::kIdentifier)
            return MF_E_INVALIDSTREAMNUMBER;
        *stream = &own;
        own.AddRef();
        return S_OK;
    });
}

// The sink leaves the old clock before joining the new one. If either step fails, _clock stays as
// it was; a null clock only detaches.
HRESULT CWavSink::SetPresentationClock(IMFPresentationClock* clock) {
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    if (_clock)
        if (HRESULT result = _clock->RemoveClockStateSink(this); FAILED(result))
            return result;
    if (clock)
        if (HRESULT result = clock->AddClockStateSink(this); FAILED(result))
            return result;
    _clock = clock;
    return S_OK;
}

// Without a clock, this returns MF_E_NO_CLOCK.
HRESULT CWavSink::GetPresentationClock(IMFPresentationClock** clock) {
    if (!clock)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    if (HRESULT result = checkLocked(); FAILED(result))
        return result;
    _clock.CopyTo(clock);
    return _clock ? S_OK : MF_E_NO_CLOCK;
}

// The stream and clock are moved out under the lock and then called without it. A second call
// fails with MF_E_SHUTDOWN.
HRESULT CWavSink::Shutdown() {
    ComPtr<CWavStream> stream;
    ComPtr<IMFPresentationClock> clock;
    {
        std::lock_guard lock(_mutex);
        if (HRESULT result = checkLocked(); FAILED(result))
            return result;
        _shutDown = true;
        stream = std::move(_stream);
        clock = std::move(_clock);
    }
    // The clock keeps the sink as a state sink until told otherwise.
    if (clock)
        (void)clock->RemoveClockStateSink(this);
    // The result is the stream's own shutdown result.
    return stream->Shutdown();
}

HRESULT CWavSink::BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) {
    return withStream([&](CWavStream& own) { return own.BeginFinalize(callback, state); });
}

// Takes no lock and skips the shutdown check; the status is the one OpFinalize stored in the
// result.
HRESULT CWavSink::EndFinalize(IMFAsyncResult* result) {
    if (!result)
        return E_INVALIDARG;
    return result->GetStatus();
}

// The start offset passes straight through, so kCurrentPosition keeps the stream's earlier start
// time.
HRESULT CWavSink::OnClockStart(int64_t, int64_t startOffset) {
    return withStream([&](CWavStream& own) { return own.StartAt(startOffset); });
}

HRESULT CWavSink::OnClockStop(int64_t) {
    return withStream([](CWavStream& own) { return own.StopClock(); });
}

HRESULT CWavSink::OnClockPause(int64_t) {
    return withStream([](CWavStream& own) { return own.PauseClock(); });
}

HRESULT CWavSink::OnClockRestart(int64_t) {
    return withStream([](CWavStream& own) { return own.RestartClock(); });
}

// The sink is rateless, so a rate change is accepted and ignored.
HRESULT CWavSink::OnClockSetRate(int64_t, float) { return withStream([](CWavStream&) { return S_OK; }); }
