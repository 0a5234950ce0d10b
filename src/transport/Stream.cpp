#include "transport/Stream.h"

#include "foundation/TpnLog.h"

Stream::Stream(UdpStreamHost& host, const SppUdpResources& resources, int streamId, bool createdByApiClient)
    : _host(host), _streamId(streamId), _createdByApiClient(createdByApiClient),
      _in(host, resources, streamId, _isOpened), _out(host, resources, streamId, _isOpened, createdByApiClient) {}

int Stream::Close(bool abort) {
    TPN_LOG(TPN_INFO, "Stream::Close(sid=%d, abort=%d): start ", _streamId, abort ? 1 : 0);
    std::unique_lock<std::mutex> lock(_mutex);
    auto closedResult = [this] { return _host.IsClosed() ? SPP_ERROR_NOT_CONNECTED : SPP_ERROR_NO_STREAM; };
    if (!_isOpened || (_closing && !abort))
        return closedResult();
    bool stalled = false;
    if (!abort) {
        // The wait for the peer's acknowledgements must not hold the mutex:
        // the threads that close every stream of a dead link take it.
        _closing = true;
        lock.unlock();
        const int eos = _out.SendEos();
        lock.lock();
        _closing = false;
        if (!_isOpened)
            return closedResult();
        stalled = eos == SPP_ERROR_STALLED;
    }
    _isOpened = false;
    _out.Clear();
    _in.Clear();
    return stalled ? SPP_ERROR_STALLED : SPP_OK;
}
