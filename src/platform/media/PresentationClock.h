// The presentation clock of a session: it keeps the state sinks it was
// given and tells them of a start (with its offset) and a stop, on the
// caller's thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/media/MediaInterfaces.h"

class IMFPresentationClock : public MfCounted<IUnknown> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    HRESULT AddClockStateSink(IMFClockStateSink* sink);
    HRESULT RemoveClockStateSink(IMFClockStateSink* sink);
    HRESULT Start(int64_t startOffset);
    HRESULT Stop();

private:
    std::vector<ComPtr<IMFClockStateSink>> sinks();

    std::mutex _mutex;
    std::vector<ComPtr<IMFClockStateSink>> _sinks;
};
