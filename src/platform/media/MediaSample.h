// Samples of the media layer: a presentation time and buffers of bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/MediaCore.h"

class IMFMediaBuffer : public MfCounted<IUnknown> {
public:
    explicit IMFMediaBuffer(std::vector<uint8_t> bytes) : _bytes(std::move(bytes)) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    // The data pointer points into the buffer's own vector and stays usable while the buffer
    // lives. maxLength reports capacity, which may exceed currentLength.
    HRESULT Lock(uint8_t** data, uint32_t* maxLength, uint32_t* currentLength) {
        if (!data)
            return E_POINTER;
        *data = _bytes.data();
        if (maxLength)
            *maxLength = static_cast<uint32_t>(_bytes.capacity());
        if (currentLength)
            *currentLength = static_cast<uint32_t>(_bytes.size());
        return S_OK;
    }
    // Lock takes no lock, so Unlock has nothing to undo.
    HRESULT Unlock() { return S_OK; }

private:
    std::vector<uint8_t> _bytes;
};

class IMFSample : public MfCounted<IUnknown> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    // In 100-nanosecond units.
    int64_t time = 0;
    // Each entry holds its own reference to a buffer.
    std::vector<ComPtr<IMFMediaBuffer>> buffers;
};
