// One incoming file segment (SppUtils.h) as a byte source: the header is
// read by the first ReadRaw, the data comes out unmasked.
//
// Built on the stack by its owner for exactly one segment, read to the end
// and destroyed. ReadRaw returns 0 at the end of the data, with
// GetLastResult() 0 (the segment is complete) or 50 (the stream ended
// first, as it does after a segment of unknown length); -1 on an error,
// with GetLastResult() holding the code.
#pragma once

#include <cstdint>

#include "foundation/InputStreamInterface.h"
#include "transport/SppConnection.h"

class SppInputStream : public InputStreamInterface {
public:
    // `connection` and the 32-byte `key` are not owned and must outlive the
    // stream; `timeoutMs` goes to every Recv (-1: no limit).
    SppInputStream(SppConnection* connection, int streamId, const unsigned char* key, int timeoutMs);

    [[nodiscard]] int ReadRaw(unsigned char* buffer, int size) override;
    int GetLastResult() const { return _lastResult; }

private:
    const int _timeout;
    int _lastResult = 0;
    SppConnection* _connection;
    const int _streamId;
    const unsigned char* _key;
    uint32_t _remaining = 0;
    uint32_t _offset = 0;
    bool _headerRead = false;
};
