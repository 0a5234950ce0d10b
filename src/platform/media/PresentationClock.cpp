/*
 * Keeps a locked list of clock state sinks and forwards start and stop to them in order. Each call
 * works on a copied snapshot, so sinks may add or remove themselves during a callback.
 */
#include "platform/media/PresentationClock.h"

#include <algorithm>

HRESULT IMFPresentationClock::AddClockStateSink(IMFClockStateSink* sink) {
    if (!sink)
        return E_INVALIDARG;
    std::lock_guard lock(_mutex);
    // Duplicates are kept, and such a sink is told twice.
    _sinks.emplace_back(sink);
    return S_OK;
}

HRESULT IMFPresentationClock::RemoveClockStateSink(IMFClockStateSink* sink) {
    std::lock_guard lock(_mutex);
    // Removes every entry for the sink, and answers S_OK even when none matched.
    std::erase_if(_sinks, [sink](const ComPtr<IMFClockStateSink>& kept) { return kept.Get() == sink; });
    return S_OK;
}

std::vector<ComPtr<IMFClockStateSink>> IMFPresentationClock::sinks() {
    std::lock_guard lock(_mutex);
    return _sinks;
}

// The sinks are called without the clock's lock: a sink may call back.
HRESULT IMFPresentationClock::Start(int64_t startOffset) {
    // The first failing sink ends the loop and its result is returned; later sinks are not told.
    for (const auto& sink : sinks())
        if (HRESULT result = sink->OnClockStart(0, startOffset); FAILED(result))
            return result;
    return S_OK;
}

HRESULT IMFPresentationClock::Stop() {
    for (const auto& sink : sinks())
        if (HRESULT result = sink->OnClockStop(0); FAILED(result))
            return result;
    return S_OK;
}
