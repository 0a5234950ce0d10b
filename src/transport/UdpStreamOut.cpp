#include "transport/UdpStreamOut.h"

#include <algorithm>
#include <chrono>

#include "foundation/TpnLog.h"
#include "transport/SppTick.h"
#include "transport/UdpStreamIn.h"

namespace {
// Waits for room or acknowledgements re-check the connection and the
// stall limit this often.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(100);
// A packet is shown lost when a transmission this many after its own is
// acknowledged...
constexpr uint64_t LOSS_PACKET_THRESHOLD = 3;
// ...or when this share of the round trip passed since it went out and a
// later one is acknowledged (9/8: the round trip may vary a little).
constexpr double LOSS_TIME_THRESHOLD = 9.0 / 8.0;
} // namespace

UdpStreamOut::UdpStreamOut(UdpStreamHost& host, const SppUdpResources& resources, int streamId,
                           const std::atomic<bool>& isOpened, bool openFlagPending)
    : _host(host), _sppConfig(*resources._config), _packetOutPool(resources._packetOutPool), _streamId(streamId),
      _isOpened(isOpened), _rttEstimator(*resources._config), _openFlagPending(openFlagPending) {}

UdpStreamOut::~UdpStreamOut() {
    Clear();
}

int UdpStreamOut::ClosedResult() {
    return _host.IsClosed() ? SPP_ERROR_NOT_CONNECTED : SPP_ERROR_NO_STREAM;
}

int UdpStreamOut::Send(const void* data, int size) {
    TPN_ASSERT((data && size) || (!data && !size));
    if (data == nullptr || size <= 0)
        return SPP_OK;
    const int packetCount = (size - 1) / SPP_MAX_PAYLOAD_SIZE + 1;
    std::vector<UdpPacketOut*> packets;
    _packetOutPool->GetMany(packetCount, packets);
    while (static_cast<int>(packets.size()) < packetCount) {
        UdpPacketOut* packet = _packetOutPool->Get();
        if (packet == nullptr) {
            TPN_ASSERT(false);
            _packetOutPool->ReleaseMany(packets);
            return SPP_ERROR_NO_PACKET;
        }
        packets.push_back(packet);
    }

    const auto* bytes = static_cast<const unsigned char*>(data);
    int packetIndex = 0;
    int offset = 0;
    while (packetIndex < packetCount && _isOpened) {
        const int chunk = std::min(size - offset, SPP_MAX_PAYLOAD_SIZE);
        packets[packetIndex]->InitData(chunk, _streamId, bytes + offset);
        offset += chunk;
        ++packetIndex;
    }
    TPN_ASSERT(!_isOpened || packetIndex == packetCount);
    if (packetIndex == packetCount)
        packets.back()->AddFlags(PACKET_FLAG_END_OF_MESSAGE);

    std::unique_lock<std::mutex> lock(_windowMutex);
    bool stalled = false;
    const size_t queued = _isOpened ? Enqueue(lock, packets, &stalled) : 0;
    // Every packet but the last is full; the queued ones may already be
    // acknowledged and reused, so they are not read again.
    _bytesQueued += std::min<uint64_t>(size, queued * SPP_MAX_PAYLOAD_SIZE);
    const bool open = _isOpened;
    lock.unlock();

    std::vector<UdpPacketOut*> leftOver(packets.begin() + queued, packets.end());
    if (!leftOver.empty())
        _packetOutPool->ReleaseMany(leftOver);
    if (!open)
        return ClosedResult();
    return stalled ? SPP_ERROR_STALLED : SPP_OK;
}

bool UdpStreamOut::HasRoom() const {
    if (static_cast<int>(_packetOutList.size()) >= _sppConfig._maxUnackedPacketsOut)
        return false;
    return _packetOutList.empty() ||
           SppPacketDistance(_packetOutList.front()->GetPacketNumber(), _nextPacketOut) <
               _sppConfig._maxPendingPacketsIn;
}

template <class Ready>
bool UdpStreamOut::WaitUnlessStalled(std::unique_lock<std::mutex>& windowLock, Ready ready) {
    while (!ready()) {
        // Signed: a progress tick taken a moment after `now` is no stall.
        const auto sinceProgress = static_cast<int32_t>(SppTickElapsed(_lastProgressTick, _host.NowTick()));
        if (!_packetOutList.empty() && sinceProgress > _sppConfig._connectionTimeoutMs)
            return false;
        _windowCondition.wait_for(windowLock, WAIT_SLICE);
    }
    return true;
}

size_t UdpStreamOut::Enqueue(std::unique_lock<std::mutex>& windowLock, const std::vector<UdpPacketOut*>& packets,
                             bool* stalled) {
    size_t queued = 0;
    size_t announced = 0;
    // The writer hears of queued packets before this call waits for room,
    // so a message longer than the window streams instead of stalling.
    auto announce = [&] {
        if (queued > announced && _isOpened) {
            _newPackets.Post(static_cast<int>(queued - announced));
            _host.OnPacketsQueued(static_cast<int>(queued - announced));
        }
        announced = queued;
    };
    for (UdpPacketOut* packet : packets) {
        if (!HasRoom())
            announce();
        if (!WaitUnlessStalled(windowLock, [&] { return !_isOpened || HasRoom(); })) {
            *stalled = true;
            break;
        }
        if (!_isOpened)
            break;
        TPN_ASSERT(_packetOutArray[_nextPacketOut] == NULL);
        TPN_ASSERT(static_cast<int>(_packetOutList.size()) < _sppConfig._maxUnackedPacketsOut);
        if (_openFlagPending) {
            packet->AddFlags(PACKET_FLAG_OPEN_STREAM);
            _openFlagPending = false;
        }
        if (_packetOutList.empty())
            _lastProgressTick = _host.NowTick();
        packet->SetPacketNumber(_nextPacketOut);
        _packetOutArray[_nextPacketOut] = packet;
        _packetOutList.push_back(packet);
        _nextPacketOut = (_nextPacketOut + 1) % SPP_PACKET_NUMBER_COUNT;
        ++queued;
    }
    announce();
    return queued;
}

void UdpStreamOut::ReceiveAckRecord(int packetNumber, int retransmitCounter, uint32_t receiveTick) {
    if (packetNumber > SPP_MAX_PACKET_INDEX || packetNumber < 0) {
        // The text keeps its historical "% in" conversion; it prints the number.
        TPN_LOG(TPN_WARNING, "UdpStreamOut::ReceiveAckRecord(): invalid packet number % in ack", packetNumber);
        return;
    }
    std::lock_guard<std::mutex> lock(_ackMutex);
    _ackRecords.push_back({packetNumber, retransmitCounter, receiveTick});
}

void UdpStreamOut::ApplyAcks() {
    std::vector<UdpPacketOut*> acknowledged;
    {
        std::lock_guard<std::mutex> ackLock(_ackMutex);
        for (const AckRecord& record : _ackRecords) {
            UdpPacketOut* packetOut = _packetOutArray[record._packetNumber];
            if (packetOut == nullptr)
                continue;
            TPN_ASSERT(packetOut->GetPacketNumber() == record._packetNumber);
            TPN_ASSERT(!packetOut->IsNeverSent());
            if (!packetOut->IsNeverSent()) {
                const uint32_t sentAt = packetOut->GetTimeStamp(record._retransmitCounter);
                _rttEstimator.AddSample(static_cast<double>(record._receiveTick - sentAt));
                // Only an acknowledgement of the latest transmission says
                // when it was sent; an earlier one's number is not kept.
                if (record._retransmitCounter == packetOut->GetRetransmitCounter())
                    _largestAcknowledgedTransmission = std::max(_largestAcknowledgedTransmission,
                                                                _transmissionNumbers[record._packetNumber]);
            }
            TPN_ASSERT(_packetOutArray[packetOut->GetPacketNumber()] != NULL);
            auto position = std::find(_packetOutList.begin(), _packetOutList.end(), packetOut);
            const bool found = position != _packetOutList.end();
            TPN_ASSERT(found);
            if (found)
                _packetOutList.erase(position);
            _packetOutArray[record._packetNumber] = nullptr;
            _bytesAcknowledged += packetOut->GetPayloadSize();
            _lastProgressTick = record._receiveTick;
            acknowledged.push_back(packetOut);
        }
        _ackRecords.clear();
    }
    if (acknowledged.empty())
        return;
    _packetOutPool->ReleaseMany(acknowledged);
    _windowCondition.notify_all();
}

UdpPacketOut* UdpStreamOut::GetNewPacket() {
    if (!_newPackets.TryWait())
        return nullptr;
    std::lock_guard<std::mutex> lock(_windowMutex);
    if (!_isOpened)
        return nullptr;
    for (UdpPacketOut* packet : _packetOutList) {
        if (packet->IsNeverSent())
            return packet;
    }
    return nullptr;
}

bool UdpStreamOut::IsShownLost(const UdpPacketOut* packet, uint32_t sinceSentMs) const {
    const int number = packet->GetPacketNumber();
    const uint64_t first = _firstTransmissionNumbers[number];
    const uint64_t latest = _transmissionNumbers[number];
    if (_largestAcknowledgedTransmission <= first || !_rttEstimator.HasMeasuredRtt())
        return false;
    const double roundTripMs = _rttEstimator.GetMeasuredRtt() * 1000.0;
    // At most once per round trip: a retransmission is given its time.
    if (sinceSentMs < roundTripMs)
        return false;
    const double lateRoundTripMs = std::max(roundTripMs, _rttEstimator.GetLastSample() * 1000.0);
    if (_largestAcknowledgedTransmission > latest)
        return _largestAcknowledgedTransmission - latest >= LOSS_PACKET_THRESHOLD ||
               sinceSentMs >= LOSS_TIME_THRESHOLD * lateRoundTripMs;
    // A first resend that nothing sent after it can show lost: the window
    // may be stuck on it (no number 256 past it), so it is sent once more
    // when its own acknowledgement, which the peer may hold for an interval,
    // is overdue. Later ones are left to the time-out, which backs off for
    // a peer that went silent.
    return latest != first && packet->GetRetransmitCounter() == 1 &&
           sinceSentMs >= LOSS_TIME_THRESHOLD * lateRoundTripMs + _sppConfig._ackIntervalMs;
}

void UdpStreamOut::RecordTransmission(int packetNumber, bool first) {
    _transmissionNumbers[packetNumber] = ++_transmissionCount;
    if (first)
        _firstTransmissionNumbers[packetNumber] = _transmissionCount;
}

std::vector<UdpPacketOut*> UdpStreamOut::GetPacketsToRetransmit(uint32_t nowTick) {
    std::vector<UdpPacketOut*> due;
    std::lock_guard<std::mutex> lock(_windowMutex);
    ApplyAcks();
    if (!_isOpened)
        return due;
    bool oldestPicked = false;
    // The peer drops every other packet of a stream it has not heard of:
    // while the first is unacknowledged, resending the others would only
    // lengthen the time-out, one back-off each.
    bool peerKnowsStream = true;
    for (UdpPacketOut* packet : _packetOutList) {
        const uint32_t sinceSent = nowTick - packet->GetLastTransmissionTime();
        if (packet->IsNeverSent()) {
            if (!oldestPicked)
                due.push_back(packet);
            oldestPicked = true;
        } else if (IsShownLost(packet, sinceSent)) {
            due.push_back(packet);
        } else if (peerKnowsStream && !oldestPicked && _rttEstimator.IsOverdue(sinceSent)) {
            _rttEstimator.BackOff();
            due.push_back(packet);
            oldestPicked = true;
        }
        if (packet->HasFlag(PACKET_FLAG_OPEN_STREAM) && !packet->IsNeverSent())
            peerKnowsStream = false;
    }
    return due;
}

int UdpStreamOut::Transmit(UdpPacketOut* packet, uint32_t nowTick, const PacketSender& send) {
    std::lock_guard<std::mutex> lock(_windowMutex);
    // Compared by address only: a packet that left the window may already
    // be in another stream's hands.
    if (!_isOpened || std::find(_packetOutList.begin(), _packetOutList.end(), packet) == _packetOutList.end())
        return SPP_ERROR_NO_STREAM;
    const bool first = packet->IsNeverSent();
    packet->StampTransmission(nowTick);
    const int result = send(*packet);
    if (result != SPP_OK)
        packet->UndoStamp();
    else
        RecordTransmission(packet->GetPacketNumber(), first);
    return result;
}

int UdpStreamOut::SendEos() {
    UdpPacketOut* packet = _packetOutPool->Get();
    if (packet == nullptr) {
        TPN_ASSERT(false);
        return SPP_ERROR_NO_PACKET;
    }
    packet->InitData(0, _streamId, nullptr);
    packet->SetFlags(PACKET_FLAG_END_OF_MESSAGE | PACKET_FLAG_EOS);

    std::unique_lock<std::mutex> lock(_windowMutex);
    bool stalled = false;
    const bool eosQueued = _isOpened && !_openFlagPending && Enqueue(lock, {packet}, &stalled) == 1;
    // A stream the peer never heard of cannot have its EOS acknowledged.
    if (!eosQueued) {
        lock.unlock();
        _packetOutPool->Release(packet);
        if (!_isOpened)
            return ClosedResult();
        return stalled ? SPP_ERROR_STALLED : SPP_OK;
    }
    if (!WaitUnlessStalled(lock, [&] { return !_isOpened || _packetOutList.empty() || _host.IsClosed(); }))
        return SPP_ERROR_STALLED;
    const bool acknowledged = _isOpened && _packetOutList.empty();
    lock.unlock();
    return acknowledged ? SPP_OK : ClosedResult();
}

void UdpStreamOut::Clear() {
    {
        std::lock_guard<std::mutex> lock(_windowMutex);
        std::vector<UdpPacketOut*> packets;
        for (UdpPacketOut*& slot : _packetOutArray) {
            if (slot != nullptr) {
                packets.push_back(slot);
                slot = nullptr;
            }
        }
        if (!packets.empty())
            _packetOutPool->ReleaseMany(packets);
        _packetOutList.clear();
        _nextPacketOut = FIRST_PACKET_NUMBER;
    }
    _windowCondition.notify_all();
}

bool UdpStreamOut::IsUnknownToPeer() const {
    std::lock_guard<std::mutex> lock(_windowMutex);
    return _openFlagPending;
}

bool UdpStreamOut::HasPacketsInWindow() const {
    std::lock_guard<std::mutex> lock(_windowMutex);
    return !_packetOutList.empty();
}

uint64_t UdpStreamOut::GetBytesQueued() const {
    std::lock_guard<std::mutex> lock(_windowMutex);
    return _bytesQueued;
}

uint64_t UdpStreamOut::GetBytesAcknowledged() const {
    std::lock_guard<std::mutex> lock(_windowMutex);
    return _bytesAcknowledged;
}
