// One stream of a UDP connection: its receiving and sending halves, the
// open flag both consult, and the reference count that the stream table
// keeps (see UdpStreamList).
#pragma once

#include <atomic>
#include <mutex>

#include "transport/UdpStreamIn.h"
#include "transport/UdpStreamOut.h"

class Stream {
public:
    Stream(UdpStreamHost& host, const SppUdpResources& resources, int streamId, bool createdByApiClient);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    int GetId() const { return _streamId; }
    bool IsOpen() const { return _isOpened; }
    bool IsCreatedByPeer() const { return !_createdByApiClient; }
    UdpStreamIn& In() { return _in; }
    UdpStreamOut& Out() { return _out; }

    // Closes the stream, gracefully (abort false: the end of stream is sent
    // and acknowledged first) or at once. 0 when this call closed it; 20 or
    // 30 when it was closed already or got closed while this call waited;
    // SPP_ERROR_STALLED when this call closed it after the peer stopped
    // acknowledging the end (the caller then aborts it towards the peer).
    [[nodiscard]] int Close(bool abort);

private:
    friend class UdpStreamList;
    bool HasRef() const { return _refCount > 0; }

    std::atomic<bool> _isOpened{true};
    UdpStreamHost& _host;
    const int _streamId;
    const bool _createdByApiClient;
    UdpStreamIn _in;
    UdpStreamOut _out;
    std::mutex _mutex;
    bool _closing = false;
    int _refCount = 0; // guarded by the table's mutex
};
