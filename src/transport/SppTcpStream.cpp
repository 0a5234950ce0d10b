/*
 * Flow control and receive buffering for one stream of the TCP relay connection. On the send side,
 * DecrementWindow waits in 250 ms slices until the credit that AddWindow adds covers a payload. On
 * the receive side, the reader thread files payloads into the ring buffer with AddFrameIn. Recv
 * drains that buffer and counts the bytes it hands out, and TakeConsumedSinceUpdate passes that
 * count on as the credit to return. Close clears the open flag and wakes both kinds of waiter.
 */
#include "transport/SppTcpStream.h"

#include <algorithm>
#include <chrono>

#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"

namespace {
constexpr auto WAIT_SLICE = std::chrono::milliseconds(250);
} // namespace

SppTcpStream::SppTcpStream(SppConnection& connection, int streamId, bool createdByApiClient)
    : _connection(connection), _streamId(streamId), _openFlagPending(createdByApiClient) {}

// Tells apart the end of the whole connection (SPP_ERROR_NOT_CONNECTED) from the end of only this
// stream (SPP_ERROR_NO_STREAM).
int SppTcpStream::ClosedResult() {
    return _connection.IsClosed() ? SPP_ERROR_NOT_CONNECTED : SPP_ERROR_NO_STREAM;
}

int SppTcpStream::DecrementWindow(int windowDecrement) {
    std::unique_lock<std::mutex> lock(_windowMutex);
    // Credit is never taken in part: with a window of 1000 and a decrement of 4096, it waits until
    // AddWindow raises the window to at least 4096, then leaves the remainder.
    while (_writeWindow < windowDecrement) {
        _windowCondition.wait_for(lock, WAIT_SLICE);
        if (!_isOpened || _connection.IsClosed()) {
            TPN_LOG(TPN_ERROR, "SppUdpConnection::DecrementWindow(): closed or not connected");
            return ClosedResult();
        }
    }
    TPN_ASSERT(_writeWindow >= windowDecrement);
    _writeWindow -= windowDecrement;
    return SPP_OK;
}

void SppTcpStream::AddWindow(uint32_t increment) {
    std::lock_guard<std::mutex> lock(_windowMutex);
    // Every waiting sender wakes and rechecks whether its own decrement now fits.
    _writeWindow += increment;
    _windowCondition.notify_all();
}

int SppTcpStream::AddFrameIn(const unsigned char* data, int size, bool eos) {
    std::lock_guard<std::mutex> lock(_receiveMutex);
    // A zero-size payload skips both checks, so a bare end-of-stream frame is always recorded.
    if (size > 0) {
        if (!_isOpened || _connection.IsClosed()) {
            TPN_LOG(TPN_ERROR, "SppTcpStream::AddFrameIn(): stream not opened");
            return ClosedResult();
        }
        // The peer may have no more in flight than the room it was credited;
        // waiting for room here would stall every stream behind the one
        // reader thread.
        if (size > _buffer.GetFreeSize()) {
            TPN_LOG(TPN_ERROR, "SppTcpStream::AddFrameIn(): stream %d: %d bytes exceed the credit of %d bytes",
                    _streamId, size, _buffer.GetFreeSize());
            return SPP_ERROR_BAD_FRAME;
        }
        (void)_buffer.Write(data, size);
        _dataCondition.notify_all();
    }
    if (eos) {
        _eosReceived = true;
        _dataCondition.notify_all();
    }
    return SPP_OK;
}

int SppTcpStream::Recv(void* buffer, int size, int* received, int timeoutMs) {
    *received = 0;
    if (buffer == nullptr) {
        TPN_ASSERT(false);
        return SPP_ERROR_NULL_BUFFER;
    }
    // With size 0 or less, it returns at once with received left at 0 and does not wait.
    if (size <= 0)
        return SPP_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(_receiveMutex);
    for (;;) {
        if (!_isOpened) {
            TPN_LOG(TPN_ERROR, "SppTcpStream::Recv(): not opened or not connected");
            return ClosedResult();
        }
        // What the peer sent before the link ended (its bytes, its end of
        // stream) is still delivered: a peer that closes the connection
        // right after ending its stream has said everything it meant to.
        if (_buffer.GetDataSize() > 0) {
            *received = _buffer.Read(static_cast<unsigned char*>(buffer), size);
            _consumedSinceUpdate += *received;
            return SPP_OK;
        }
        // End of stream is reported only after the buffer is empty, so bytes that came before it
        // are read first.
        if (_eosReceived)
            return SPP_EOS;
        if (_connection.IsClosed()) {
            TPN_LOG(TPN_ERROR, "SppTcpStream::Recv(): not opened or not connected");
            return ClosedResult();
        }
        // If no data arrives and timeoutMs is 600, it waits 250, 250 and then 100 ms, and then
        // returns SPP_ERROR_TIMEOUT.
        auto slice = std::chrono::steady_clock::duration(WAIT_SLICE);
        if (timeoutMs >= 0) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return SPP_ERROR_TIMEOUT;
            slice = std::min(slice, left);
        }
        _dataCondition.wait_for(lock, slice);
    }
}

int SppTcpStream::TakeConsumedSinceUpdate() {
    std::lock_guard<std::mutex> lock(_receiveMutex);
    // The count is reset under the receive mutex, so each byte Recv reads is counted in exactly
    // one update.
    const int consumed = _consumedSinceUpdate;
    _consumedSinceUpdate = 0;
    return consumed;
}

int SppTcpStream::Close() {
    // Concurrent Close calls are serialised here: only the first sees the stream open and gets
    // SPP_OK.
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_isOpened)
        return ClosedResult();
    _isOpened = false;
    // Wake the waiters now rather than at their next check.
    {
        // Holding the waiter's mutex while notifying means a waiter that sits between its check
        // and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> receiveLock(_receiveMutex);
        _dataCondition.notify_all();
    }
    std::lock_guard<std::mutex> windowLock(_windowMutex);
    _windowCondition.notify_all();
    return SPP_OK;
}
