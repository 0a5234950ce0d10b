// A media session for one branch: a source stream played into stream sink
// 0 of a media sink. Its events, in order: MESessionTopologyStatus (ready)
// once the topology is loaded; MESessionStarted; MESessionEnded once the sink
// has reported the end-of-segment marker; MESessionStopped; MESessionClosed
// once the sink has been finalised and shut down. A failure of the sink or
// of the decoder comes as MEError with the failure.
//
// The session feeds the sink on a thread of its own: one sample per sample
// request of the stream sink.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/media/MediaSource.h"
#include "platform/media/PresentationClock.h"

class IMFMediaSession : public MfCounted<IMFMediaEventGenerator> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override;
    HRESULT GetEvent(uint32_t flags, IMFMediaEvent** event) override;
    HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    HRESULT QueueEvent(MediaEventType type, HRESULT status, int64_t value) override;

    HRESULT SetTopology(uint32_t flags, IMFTopology* topology);
    // position: 100-nanosecond units from the start of the file.
    HRESULT Start(int64_t position);
    HRESULT Stop();
    HRESULT Close();
    HRESULT Shutdown();

private:
    friend HRESULT MFCreateMediaSession(void* configuration, IMFMediaSession** session);
    IMFMediaSession();
    ~IMFMediaSession() override;

    class FinalizeCallback;
    void pump();
    void stopPump();

    ComPtr<MfEventQueue> _events;
    ComPtr<MfMediaSource> _source;
    ComPtr<IMFStreamSink> _streamSink;
    ComPtr<IMFFinalizableMediaSink> _sink;
    ComPtr<IMFPresentationClock> _clock;
    std::thread _pump;

    std::mutex _mutex;
    std::condition_variable _finalized;
    bool _finalizeDone = false;
    HRESULT _finalizeStatus = S_OK;
};

[[nodiscard]] HRESULT MFCreateMediaSession(void* configuration, IMFMediaSession** session);
