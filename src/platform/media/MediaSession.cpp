/*
 * Implements a session that loads one source-to-sink branch, forwards its event-generator calls to
 * its own MfEventQueue, and drives playback from a pump thread. SetTopology negotiates the
 * source's output type with the stream sink and keeps the source, the stream sink and the
 * finalizable sink. Start attaches a new clock, starts the source, launches the pump and starts
 * the clock. The pump turns stream-sink events into session events and reads one sample per
 * request. Close finalizes the sink through FinalizeCallback, shuts the sink down and joins the
 * pump.
 */
#include "platform/media/MediaSession.h"

namespace {

// The context of the session's own end-of-segment marker.
constexpr int64_t kEndOfSegmentContext = 0x454F53;

} // namespace

// Runs on whatever thread the sink calls back on. Its session reference keeps the session alive
// while a finalize is pending, and it wakes Close through _finalized under _mutex.
class IMFMediaSession::FinalizeCallback : public MfCounted<IMFAsyncCallback> {
public:
    explicit FinalizeCallback(IMFMediaSession* session) : _session(session) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IMFAsyncCallback*>(this), iid, object, {MfIid::Unknown, MfIid::AsyncCallback});
    }
    HRESULT Invoke(IMFAsyncResult* result) override {
        const HRESULT status = _session->_sink->EndFinalize(result);
        std::lock_guard lock(_session->_mutex);
        _session->_finalizeStatus = status;
        _session->_finalizeDone = true;
        _session->_finalized.notify_all();
        return S_OK;
    }

private:
    ComPtr<IMFMediaSession> _session;
};

HRESULT MFCreateMediaSession(void*, IMFMediaSession** session) {
    if (!session)
        return E_POINTER;
    *session = new IMFMediaSession();
    return S_OK;
}

IMFMediaSession::IMFMediaSession() { (void)MFCreateEventQueue(_events.Receive()); }

IMFMediaSession::~IMFMediaSession() = default;

HRESULT IMFMediaSession::QueryInterface(MfIid iid, void** object) {
    return MfAnswer(static_cast<IMFMediaEventGenerator*>(this), iid, object,
                    {MfIid::Unknown, MfIid::MediaEventGenerator});
}

HRESULT IMFMediaSession::GetEvent(uint32_t flags, IMFMediaEvent** event) { return _events->GetEvent(flags, event); }

HRESULT IMFMediaSession::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    return _events->BeginGetEvent(callback, state);
}

HRESULT IMFMediaSession::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    return _events->EndGetEvent(result, event);
}

HRESULT IMFMediaSession::QueueEvent(MediaEventType type, HRESULT status, int64_t value) {
    return _events->QueueEvent(type, status, value);
}

// The loader: the source's branch gets the decoded type, which the sink
// must accept as it is.
HRESULT IMFMediaSession::SetTopology(uint32_t, IMFTopology* topology) {
    if (!topology)
        return E_INVALIDARG;
    ComPtr<MfTopologyNode> sourceNode;
    // If several source nodes feed output nodes, the last one in Nodes() order is used.
    for (const auto& node : topology->Nodes())
        if (node->kind == MfTopologyNode::SourceStream && node->downstream &&
            node->downstream->kind == MfTopologyNode::Output)
            sourceNode = node;
    if (!sourceNode || !sourceNode->source || !sourceNode->downstream->streamSink)
        return E_INVALIDARG;
    ComPtr<IMFStreamSink> streamSink = sourceNode->downstream->streamSink;
    ComPtr<IMFMediaSink> sink;
    ComPtr<IMFMediaTypeHandler> handler;
    ComPtr<IMFMediaType> type;
    HRESULT result = streamSink->GetMediaSink(sink.Receive());
    if (SUCCEEDED(result))
        result = sink->QueryInterface(MfIid::FinalizableMediaSink, reinterpret_cast<void**>(_sink.Receive()));
    if (SUCCEEDED(result))
        result = streamSink->GetMediaTypeHandler(handler.Receive());
    if (SUCCEEDED(result))
        result = sourceNode->source->GetOutputType(type.Receive());
    if (SUCCEEDED(result))
        result = handler->IsMediaTypeSupported(type.Get(), nullptr);
    if (SUCCEEDED(result))
        result = handler->SetCurrentMediaType(type.Get());
    if (FAILED(result))
        return result;
    _source = sourceNode->source;
    _streamSink = streamSink;
    return _events->QueueEvent(MESessionTopologyStatus, S_OK, MF_TOPOSTATUS_READY);
}

HRESULT IMFMediaSession::Start(int64_t position) {
    // A second Start is refused while the pump thread exists.
    if (!_source || _pump.joinable())
        return MF_E_INVALIDREQUEST;
    _clock = MfMake<IMFPresentationClock>();
    HRESULT result = _sink->SetPresentationClock(_clock.Get());
    if (SUCCEEDED(result))
        result = _source->Start(position);
    if (FAILED(result))
        return result;
    // The pump starts before the clock, so it is already reading the stream sink's events when the
    // clock tells the sinks of the start.
    _pump = std::thread([this] { pump(); });
    if (result = _clock->Start(position); FAILED(result))
        return result;
    return _events->QueueEvent(MESessionStarted, S_OK, 0);
}

HRESULT IMFMediaSession::Stop() {
    if (!_clock)
        return MF_E_INVALIDREQUEST;
    // MESessionStopped comes later, from the pump, once the stream sink reports
    // MEStreamSinkStopped.
    return _clock->Stop();
}

HRESULT IMFMediaSession::Close() {
    if (!_sink)
        return MF_E_INVALIDREQUEST;
    // MfMake's reference ends with this statement, so the sink must keep its own reference to call
    // back later.
    HRESULT result = _sink->BeginFinalize(MfMake<FinalizeCallback>(this).Get(), nullptr);
    if (SUCCEEDED(result)) {
        std::unique_lock lock(_mutex);
        _finalized.wait(lock, [this] { return _finalizeDone; });
        result = _finalizeStatus;
    }
    // The sink is shut down even when finalizing failed, so the pump's GetEvent still fails and
    // the join can return.
    _sink->Shutdown();
    stopPump();
    if (FAILED(result))
        return result;
    return _events->QueueEvent(MESessionClosed, S_OK, 0);
}

HRESULT IMFMediaSession::Shutdown() {
    if (_sink)
        _sink->Shutdown();
    // The join comes before the pointers are reset, because the pump thread reads _streamSink,
    // _source and _events without a lock.
    stopPump();
    _events->Shutdown();
    _sink.Reset();
    _streamSink.Reset();
    _source.Reset();
    _clock.Reset();
    return S_OK;
}

// The pump leaves once the stream sink is shut down.
void IMFMediaSession::stopPump() {
    if (_pump.joinable())
        _pump.join();
}

void IMFMediaSession::pump() {
    // After the source ends or a step fails, later sample requests are ignored, while the sink's
    // other events are still forwarded.
    bool ended = false;
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(_streamSink->GetEvent(0, event.Receive())))
            return;
        switch (event->GetType()) {
        case MEStreamSinkRequestSample: {
            if (ended)
                break;
            ComPtr<IMFSample> sample;
            const HRESULT read = _source->ReadSample(sample.Receive());
            if (FAILED(read)) {
                ended = true;
                _events->QueueEvent(MEError, read, 0);
            } else if (read == S_FALSE) {
                ended = true;
                _streamSink->PlaceMarker(MFSTREAMSINK_MARKER_ENDOFSEGMENT, nullptr, &kEndOfSegmentContext);
            } else if (HRESULT given = _streamSink->ProcessSample(sample.Get()); FAILED(given)) {
                ended = true;
                _events->QueueEvent(MEError, given, 0);
            }
            break;
        }
        case MEStreamSinkMarker:
            // Only the session's own marker, reported with success, produces MESessionEnded.
            if (event->GetValue() == kEndOfSegmentContext && SUCCEEDED(event->GetStatus()))
                _events->QueueEvent(MESessionEnded, S_OK, 0);
            break;
        case MEStreamSinkStopped:
            _events->QueueEvent(MESessionStopped, event->GetStatus(), 0);
            break;
        case MEError:
            _events->QueueEvent(MEError, event->GetStatus(), 0);
            break;
        default:
            break;
        }
    }
}
