/*
 * Presents a FifoStream through the byte-stream interface: the sink writes into it and the
 * decoder's caller drains it through ReadChunk. Close marks a clean end, and the remaining
 * operations answer E_NOTIMPL.
 */
#include "mfdecoder/FifoByteStream.h"

#include <new>

#include "foundation/TpnLog.h"

HRESULT FifoByteStream::Create(IMFByteStream** stream) {
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    auto* made = new (std::nothrow) FifoByteStream();
    if (!made)
        return E_OUTOFMEMORY;
    // The caller's reference comes from QueryInterface. The Release then drops the construction's
    // own reference, so a failed query leaves nothing behind.
    const HRESULT result = made->QueryInterface(MfIid::ByteStream, reinterpret_cast<void**>(stream));
    made->Release();
    return result;
}

HRESULT FifoByteStream::QueryInterface(MfIid iid, void** object) {
    return MfAnswer(static_cast<IMFByteStream*>(this), iid, object, {MfIid::Unknown, MfIid::ByteStream});
}

HRESULT FifoByteStream::GetCapabilities(uint32_t* capabilities) {
    if (!capabilities)
        return E_POINTER;
    *capabilities = MFBYTESTREAM_IS_WRITABLE;
    return S_OK;
}

int FifoByteStream::ReadChunk(uint8_t* buffer, int size) {
    const int read = _fifo.Read(buffer, size);
    if (read < 0)
        TPN_LOG(TPN_ERROR, "FifoByteStream Read failed");
    return read;
}

HRESULT FifoByteStream::Read(uint8_t* buffer, uint32_t size, uint32_t* read) {
    if (!read)
        return E_POINTER;
    // Clamped because ReadChunk takes an int.
    const int result = ReadChunk(buffer, static_cast<int>(std::min<uint32_t>(size, INT32_MAX)));
    *read = static_cast<uint32_t>(result);
    return result < 0 ? E_FAIL : S_OK;
}

HRESULT FifoByteStream::Write(const uint8_t* bytes, uint32_t size, uint32_t* written) {
    // Blocks while the queue is full. A null or empty write fails here just like a write to a
    // closed queue, and *written is set only on success.
    if (!_fifo.Write(bytes, size)) {
        TPN_LOG(TPN_ERROR, "FifoByteStream Write failed");
        return E_FAIL;
    }
    if (written)
        *written = size;
    return S_OK;
}

HRESULT FifoByteStream::Close() {
    // A clean end: the reader gets what is queued, then 0.
    _fifo.Close();
    return S_OK;
}
