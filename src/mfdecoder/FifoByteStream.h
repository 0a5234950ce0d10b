// One FifoStream presented as a writable byte stream: the sink writes into
// it like into a file and the library reads the chunks back.
#pragma once

#include "mfdecoder/FifoStream.h"
#include "platform/media/MediaInterfaces.h"

class FifoByteStream : public MfCounted<IMFByteStream> {
public:
    // E_INVALIDARG for a null out pointer; the caller holds the one reference.
    [[nodiscard]] static HRESULT Create(IMFByteStream** stream);

    HRESULT QueryInterface(MfIid iid, void** object) override;
    HRESULT GetCapabilities(uint32_t* capabilities) override;
    HRESULT GetLength(uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetLength(uint64_t) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetCurrentPosition(uint64_t) override { return E_NOTIMPL; }
    HRESULT IsEndOfStream(bool*) override { return E_NOTIMPL; }
    HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) override;
    HRESULT BeginRead(uint8_t*, uint32_t, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EndRead(IMFAsyncResult*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Write(const uint8_t* bytes, uint32_t size, uint32_t* written) override;
    HRESULT BeginWrite(const uint8_t*, uint32_t, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EndWrite(IMFAsyncResult*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Seek(int, int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }
    HRESULT Close() override;

    // The read of the library: the chunk's length, 0 at the end, -1.
    [[nodiscard]] int ReadChunk(uint8_t* buffer, int size);
    FifoStream& Fifo() { return _fifo; }

private:
    FifoByteStream() = default;
    ~FifoByteStream() override = default;

    FifoStream _fifo;
};
