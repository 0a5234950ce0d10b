// Asynchronous calls of the media layer: callbacks, their results, and the
// work queues that run them. A work queue is one thread that runs its items
// one at a time, in the order they were put.
#pragma once

#include "platform/media/MediaCore.h"

struct IMFAsyncResult : IUnknown {
    virtual HRESULT GetStatus() = 0;
    virtual HRESULT SetStatus(HRESULT status) = 0;
    // The caller's state object (owned reference), or none.
    virtual HRESULT GetState(IUnknown** state) = 0;
    // The object the asynchronous call produced (owned reference), or none.
    virtual HRESULT GetObject(IUnknown** object) = 0;
};

struct IMFAsyncCallback : IUnknown {
    virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

// A result for `callback`, carrying `state` and, optionally, `object`.
[[nodiscard]] HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                                          IMFAsyncResult** result);
// Puts the result's callback on its queue (the standard queue).
[[nodiscard]] HRESULT MFInvokeCallback(IMFAsyncResult* result);

// The queue every callback of the layer itself runs on.
inline constexpr uint32_t MFASYNC_CALLBACK_QUEUE_STANDARD = 1;

[[nodiscard]] HRESULT MFAllocateWorkQueue(uint32_t* queue);
// Ends a private queue: items not yet run are dropped; a call from the
// queue's own thread lets that thread finish by itself.
HRESULT MFUnlockWorkQueue(uint32_t queue);
[[nodiscard]] HRESULT MFPutWorkItem(uint32_t queue, IMFAsyncCallback* callback, IUnknown* state);
