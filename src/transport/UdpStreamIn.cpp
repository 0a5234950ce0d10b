/*
 * Files incoming DATA packets into an array slot per packet number and gives their payload bytes
 * to Recv callers in number order. AddPacket sorts each packet by its distance ahead of the
 * delivery cursor into already delivered, beyond the window, a duplicate, or filed, and wakes
 * readers only when the next packet arrives. Recv drains slots from the cursor and stops at a
 * message or stream end; it copies whole packets after unlocking. Clear runs once the shared open
 * flag is false; it empties the array and wakes the waiters.
 */
#include "transport/UdpStreamIn.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "foundation/TpnLog.h"

namespace {
// Packets this far behind the next one to deliver (or farther) were
// delivered already; they are acknowledged again and dropped.
constexpr int ALREADY_DELIVERED_DISTANCE = 512;
} // namespace

// The open flag belongs to the owning stream and must outlive this object. resources._config must
// be non-null, since it is dereferenced here.
UdpStreamIn::UdpStreamIn(UdpStreamHost& host, const SppUdpResources& resources, int streamId,
                         const std::atomic<bool>& isOpened)
    : _host(host), _sppConfig(*resources._config), _packetInPool(resources._packetInPool), _streamId(streamId),
      _isOpened(isOpened) {}

UdpStreamIn::~UdpStreamIn() {
    // Filed packets go back to the pool, so the pool must outlive the stream.
    Clear();
}

bool UdpStreamIn::AddPacket(UdpPacketIn*& packetIn) {
    TPN_ASSERT(packetIn);
    if (packetIn == nullptr)
        return false;
    TPN_ASSERT(packetIn->GetStreamId() == _streamId);
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_isOpened) {
        _packetInPool->Release(packetIn);
        return false;
    }
    const int packetNumber = packetIn->GetPacketNumber();
    // With the cursor at 10, packet 12 gives 2, while packet 9 wraps round to
    // SPP_PACKET_NUMBER_COUNT - 1.
    const int distance = SppPacketDistance(_nextPacketInToBeDelivered, packetNumber);
    if (distance > ALREADY_DELIVERED_DISTANCE) {
        _packetInPool->Release(packetIn);
        return true;
    }
    // Beyond the receive window, the packet is not acknowledged, so the peer sends it again later.
    if (distance >= _sppConfig._maxPendingPacketsIn) {
        _packetInPool->Release(packetIn);
        return false;
    }
    if (_packetInArray[packetNumber] != nullptr) {
        _packetInPool->Release(packetIn);
        return true;
    }
    TPN_ASSERT(_packetInCount < _sppConfig._maxPendingPacketsIn);
    _packetInArray[packetNumber] = packetIn;
    ++_packetInCount;
    ++_packetsFiled;
    TPN_ASSERT(_packetInCount <= _sppConfig._maxPendingPacketsIn);
    packetIn = nullptr;
    // Only the next packet to deliver can unblock Recv.
    if (packetNumber == _nextPacketInToBeDelivered)
        _condition.notify_all();
    return true;
}

int UdpStreamIn::ClosedResult() {
    TPN_LOG(TPN_WARNING, "UdpStreamIn::Recv(): stream %d is closed", _streamId);
    return _host.IsClosed() ? SPP_ERROR_NOT_CONNECTED : SPP_ERROR_NO_STREAM;
}

int UdpStreamIn::Recv(int timeoutMs, void* buffer, int size, int* received) {
    *received = 0;
    if (buffer == nullptr) {
        TPN_ASSERT(false);
        return SPP_ERROR_NULL_BUFFER;
    }
    if (size == 0)
        return SPP_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);

    // Whole packets are copied after the mutex is let go, so the reader can
    // file new packets meanwhile; they are ours once off the array.
    struct PendingCopy {
        unsigned char* destination;
        const unsigned char* source;
        int count;
    };
    std::vector<PendingCopy> copies;
    std::vector<UdpPacketIn*> consumed;
    auto* out = static_cast<unsigned char*>(buffer);
    int got = 0;

    std::unique_lock<std::mutex> lock(_mutex);
    if (_eosReached)
        return SPP_EOS;
    if (!_isOpened)
        return ClosedResult();
    bool stop = false;
    while (size > 0 && _isOpened && !stop) {
        auto ready = [this] { return !_isOpened || _packetInArray[_nextPacketInToBeDelivered] != nullptr; };
        if (_packetInArray[_nextPacketInToBeDelivered] == nullptr) {
            if (timeoutMs >= 0) {
                // With a time limit, bytes already gathered are returned rather than waited on.
                // With no limit, the loop keeps waiting until the request is filled, a message or
                // stream end is reached, or the stream closes.
                if (got > 0)
                    break;
                _condition.wait_until(lock, deadline, ready);
                if (!_isOpened)
                    break;
                // Nothing was gathered on this path, so returning here loses no bytes.
                if (_packetInArray[_nextPacketInToBeDelivered] == nullptr)
                    return SPP_ERROR_TIMEOUT;
            } else {
                _condition.wait(lock, ready);
                if (!_isOpened)
                    break;
            }
        }
        UdpPacketIn* packetIn = _packetInArray[_nextPacketInToBeDelivered];
        const int unread = packetIn->GetPayloadSize() - _offsetInNextPacketInToBeDelivered;
        const unsigned char* source = packetIn->GetPayload() + _offsetInNextPacketInToBeDelivered;
        // The packet stays on the array, so a partial read copies at once under the mutex. A
        // request of exactly the unread size takes the whole-packet path and consumes the packet.
        if (size < unread) {
            std::memcpy(out + got, source, size);
            _offsetInNextPacketInToBeDelivered += size;
            got += size;
            break;
        }
        copies.push_back({out + got, source, unread});
        got += unread;
        size -= unread;
        _offsetInNextPacketInToBeDelivered += unread;
        const int packetNumber = packetIn->GetPacketNumber();
        TPN_ASSERT(_offsetInNextPacketInToBeDelivered == packetIn->GetPayloadSize());
        TPN_ASSERT(packetNumber == _nextPacketInToBeDelivered);
        TPN_ASSERT(_packetInArray[packetNumber] == packetIn);
        TPN_ASSERT(_packetInCount > 0);
        // An EOS packet with an empty payload adds 0 bytes, so got stays 0 and the call returns
        // SPP_EOS.
        _eosReached = packetIn->HasFlag(PACKET_FLAG_EOS);
        _packetInArray[_nextPacketInToBeDelivered] = nullptr;
        --_packetInCount;
        _nextPacketInToBeDelivered = (_nextPacketInToBeDelivered + 1) % SPP_PACKET_NUMBER_COUNT;
        _offsetInNextPacketInToBeDelivered = 0;
        consumed.push_back(packetIn);
        stop = packetIn->HasFlag(PACKET_FLAG_END_OF_MESSAGE) || _eosReached;
    }
    const bool open = _isOpened;
    const bool eosReached = _eosReached;
    _bytesDelivered += got;
    lock.unlock();

    for (const PendingCopy& copy : copies)
        std::memcpy(copy.destination, copy.source, copy.count);
    if (!consumed.empty())
        _packetInPool->ReleaseMany(consumed);
    *received = got;
    // A close seen during the call wins over the bytes gathered, though received still reports
    // them.
    if (!open)
        return ClosedResult();
    return got == 0 && eosReached ? SPP_EOS : SPP_OK;
}

void UdpStreamIn::Clear() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (UdpPacketIn*& slot : _packetInArray) {
            if (slot != nullptr) {
                _packetInPool->Release(slot);
                --_packetInCount;
            }
        }
        TPN_ASSERT(0 == _packetInCount);
    }
    // Woken Recv callers find the open flag false and return the closed result.
    _condition.notify_all();
}

bool UdpStreamIn::HasMovedPastFirstWindow() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Counts every packet filed since the stream began, not only those still pending.
    return _packetsFiled > _sppConfig._maxUnackedPacketsOut;
}

uint64_t UdpStreamIn::GetBytesDelivered() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytesDelivered;
}

int UdpStreamIn::GetNextPacketNumber() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _nextPacketInToBeDelivered;
}
