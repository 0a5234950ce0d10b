/*
 * Reads one masked segment. The first ReadRaw fetches the size and offset header; each later call
 * does at most one Recv of no more than the remaining bytes. Those bytes are unmasked with the key
 * at their running offset.
 */
#include "transport/SppInputStream.h"

#include <algorithm>

#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"
#include "transport/SppUtils.h"

SppInputStream::SppInputStream(SppConnection* connection, int streamId, const unsigned char* key, int timeoutMs)
    : _timeout(timeoutMs), _connection(connection), _streamId(streamId), _key(key) {}

int SppInputStream::ReadRaw(unsigned char* buffer, int size) {
    if (!_headerRead) {
        // _headerRead is set even when the header read fails, so that failure stays in _lastResult
        // and every later call returns it again.
        _lastResult = SppUtils::ReadSizeAndOffset(_connection, _streamId, &_remaining, &_offset, _timeout);
        _headerRead = true;
    }
    if (_lastResult == SPP_EOS)
        return 0;
    if (_lastResult != SPP_OK)
        return -1;
    // One Recv per call: bytes already handed out are never followed by a
    // failure in the same call, which would make the caller drop them.
    while (size > 0 && _remaining > 0) {
        int receivedSize = 0;
        const int wanted = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(size), _remaining));
        _lastResult = _connection->Recv(_streamId, buffer, wanted, &receivedSize, _timeout);
        if (_lastResult == SPP_EOS) {
            TPN_LOG(TPN_INFO, "SppInputStream::ReadRaw(): Recv() reached EOS");
            return 0;
        }
        if (_lastResult != SPP_OK) {
            TPN_LOG(TPN_ERROR, "SppInputStream::ReadRaw(): Recv() failed with error %d", _lastResult);
            return -1;
        }
        TPN_ASSERT(receivedSize > 0);
        // A zero-byte OK is retried rather than returned, since 0 means end of data to the caller.
        if (receivedSize == 0)
            continue;
        SppUtils::MaskSegmentBytes(_key, _offset, buffer, receivedSize);
        _offset += static_cast<uint32_t>(receivedSize);
        _remaining -= static_cast<uint32_t>(receivedSize);
        return receivedSize;
    }
    // Reached once _remaining is 0, with the result still OK, or when size is 0.
    return 0;
}
