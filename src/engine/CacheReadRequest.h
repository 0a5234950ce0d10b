// One transfer of a buddy's file to a local player in progress: where it
// stands in the file, the player's socket, and whether the content cache's
// thread or the network answer sends its next bytes.
//
// Whoever sends bytes for it holds `mutex` the whole time, so bytes of one
// transfer never interleave. The fields belong to the holder of `mutex`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "XmlBindingH.h"
#include "foundation/Mutex.h"
#include "network/SocketOutputStream.h"

struct CacheReadRequest {
    Mutex mutex;
    uint32_t _requestId = 0;
    int _peerId = 0;
    Peer _peer;
    unsigned int _remoteId = 0;
    XRequestType _requestType = XREQUEST_TYPE_RAW;
    // Where the transfer is complete: the file size (raw), the transcoded
    // file's size when served from the cache.
    int64_t _endOffset = 0;
    // The next byte to send (raw; transcoded from the cache), or the second
    // asked of the buddy (transcoded from the network).
    int64_t _offset = 0;
    // The second the player asked for (transcoded types).
    unsigned int _requestedSeconds = 0;
    std::unique_ptr<SocketOutputStream> _outputStream = std::make_unique<SocketOutputStream>();
    // The content cache's thread still has cached bytes to send.
    bool _readFromCache = false;
    // When it began waiting for the network (seconds since 1970); 0: never.
    int64_t _waitingSince = 0;
    // A request to the buddy is outstanding, for _askedOffset (bytes) or
    // _offset (seconds).
    bool _networkAsked = false;
    int64_t _askedOffset = 0;
    // Bytes of the file (not of the head) that went to the player.
    int64_t _bodyBytesSent = 0;
    // Bytes read from the cache that the player's socket did not take yet;
    // they precede _offset.
    std::vector<unsigned char> _pending;
    size_t _pendingStart = 0;
    // When the player's socket last took a byte.
    int64_t _lastProgress = 0;

    size_t PendingCount() const { return _pending.size() - _pendingStart; }
};
