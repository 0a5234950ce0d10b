/*
 * Keeps a connection's UDP streams in a map by id, with each Stream's reference count guarded by
 * this list's mutex, plus records that steer id reuse. CreateStream gives two references and
 * GetStream and GetAllStreams one each. ReleaseStream deletes a stream at zero; if the stream is
 * still mapped, it unlists it and notes its close tick. Pending aborts bar an id from the local
 * API, while close ticks and ended records make an id less preferred. Ended records also let late
 * resends of a finished stream be recognised.
 */
#include "transport/UdpStreamList.h"

#include <chrono>
#include <thread>

#include "foundation/TpnLog.h"
#include "transport/SppTick.h"
#include "transport/StreamIds.h"

namespace {
constexpr int DESTROY_WAIT_ROUNDS = 100;
constexpr auto DESTROY_WAIT_SLICE = std::chrono::milliseconds(10);
} // namespace

UdpStreamList::UdpStreamList(UdpStreamHost& host, const SppUdpResources& resources)
    : _host(host), _resources(resources) {}

UdpStreamList::~UdpStreamList() {
    CloseAllStreams();
    // Waits at most 100 rounds of 10 ms, one second in all, for other holders to release their
    // streams.
    for (int round = 0; round < DESTROY_WAIT_ROUNDS && GetStreamCount() > 0; ++round)
        std::this_thread::sleep_for(DESTROY_WAIT_SLICE);
    std::lock_guard<std::mutex> lock(_mutex);
    TPN_ASSERT(_streams.size() == 0);
    // A stream still referenced here is left to its holder rather than
    // freed under it.
    _streams.clear();
}

Stream* UdpStreamList::CreateStream(bool createByApiClient, int streamId) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (createByApiClient) {
        const uint32_t now = _host.NowTick();
        // Ids with an abort pending are never taken. Rested ids are tried first, then any free id,
        // so a table without rested ids still reuses an unrested one.
        streamId = takeNextFreeStreamId(
            _streams, _nextStreamId, [&](int id) { return _pendingAborts.count(id) == 0; },
            [&](int id) { return IsRested(id, now); });
        if (streamId < 0) {
            TPN_LOG(TPN_ERROR, "UdpStreamList::CreateStream(): all stream IDs are in use!");
            return nullptr;
        }
    } else {
        TPN_ASSERT(createByApiClient || (streamId >= 0 && streamId <= SPP_MAX_STREAM_ID));
        if (streamId < 0 || streamId > SPP_MAX_STREAM_ID)
            return nullptr;
        auto existing = _streams.find(streamId);
        if (existing != _streams.end()) {
            if (existing->second->IsOpen())
                return nullptr;
            // Closed, its table reference dropped or about to be: its last
            // holder deletes it (see ReleaseStream).
            _streams.erase(existing);
        }
    }
    // A new stream ends any ended record on its id, so its packets are no longer taken as resends.
    _ended.erase(streamId);
    TPN_LOG(TPN_INFO, "UdpStreamList::CreateStream(): creating stream id %d with createByApiClient=%d", streamId,
            createByApiClient ? 1 : 0);
    auto* stream = new Stream(_host, _resources, streamId, createByApiClient);
    stream->_refCount = 2;
    _streams[streamId] = stream;
    return stream;
}

Stream* UdpStreamList::GetStream(int streamId) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto i = _streams.find(streamId);
    if (i == _streams.end())
        return nullptr;
    ++i->second->_refCount;
    return i->second;
}

void UdpStreamList::ReleaseStream(Stream*& stream, int count) {
    TPN_ASSERT(count > 0);
    std::lock_guard<std::mutex> lock(_mutex);
    for (int n = 0; n < count && stream != nullptr; ++n) {
        TPN_ASSERT(stream->HasRef());
        TPN_ASSERT(stream->_refCount > 0);
        // Once the stream is deleted the loop stops, so any leftover count does nothing.
        if (--stream->_refCount > 0)
            continue;
        auto i = _streams.find(stream->GetId());
        const bool listed = i != _streams.end() && i->second == stream;
        // Only a closed stream leaves the table before its last reference.
        TPN_ASSERT(listed || !stream->IsOpen());
        // An unlisted stream was replaced in CreateStream and its id belongs to the new stream, so
        // neither the map nor the close tick is touched.
        if (listed) {
            _streams.erase(i);
            _closedTicks[stream->GetId()] = _host.NowTick();
        }
        delete stream;
        stream = nullptr;
    }
}

void UdpStreamList::GetAllStreams(std::vector<Stream*>& streams) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto i = _streams.begin(); i != _streams.end(); ++i) {
        TPN_ASSERT(i->second);
        ++i->second->_refCount;
        streams.push_back(i->second);
    }
}

void UdpStreamList::ReleaseAllStreams(std::vector<Stream*>& streams) {
    for (auto i = streams.begin(); i != streams.end(); ++i) {
        TPN_ASSERT(*i);
        ReleaseStream(*i, 1);
    }
    streams.clear();
}

void UdpStreamList::CloseAllStreams() {
    std::vector<Stream*> streams;
    GetAllStreams(streams);
    for (Stream*& stream : streams) {
        // An abort waits for no end of stream. A result of 0 means this call closed the stream, so
        // the table's reference is dropped too; otherwise only the reference GetAllStreams added
        // is dropped.
        const int result = stream->Close(true);
        ReleaseStream(stream, result == SPP_OK ? 2 : 1);
    }
}

size_t UdpStreamList::GetStreamCount() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _streams.size();
}

void UdpStreamList::NoteAbortPending(int streamId) {
    std::lock_guard<std::mutex> lock(_mutex);
    _pendingAborts.insert(streamId);
}

void UdpStreamList::NoteAbortAcknowledged(int streamId) {
    std::lock_guard<std::mutex> lock(_mutex);
    _pendingAborts.erase(streamId);
}

std::vector<int> UdpStreamList::GetPendingAborts() {
    std::lock_guard<std::mutex> lock(_mutex);
    return {_pendingAborts.begin(), _pendingAborts.end()};
}

bool UdpStreamList::HasPendingAborts() {
    std::lock_guard<std::mutex> lock(_mutex);
    return !_pendingAborts.empty();
}

// Runs with _mutex already held, from CreateStream's preference test. An ended id is not rested. A
// closed id is rested once REOPEN_REST_MS have passed on the tick, and an id that was never closed
// is rested at once.
bool UdpStreamList::IsRested(int streamId, uint32_t now) {
    if (_ended.count(streamId) != 0)
        return false;
    auto closed = _closedTicks.find(streamId);
    return closed == _closedTicks.end() || SppTickElapsed(closed->second, now) >= REOPEN_REST_MS;
}

void UdpStreamList::NoteEnded(int streamId, int endNumber) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Each matching resend in IsEndedStreamResend renews this tick, so the record lingers from the
    // last one.
    _ended[streamId] = {endNumber, _host.NowTick()};
}

bool UdpStreamList::IsEndedStreamResend(int streamId, int packetNumber, int retransmitCounter) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto i = _ended.find(streamId);
    if (i == _ended.end())
        return false;
    const uint32_t now = _host.NowTick();
    // With end number 20, packet 18 is 2 behind and can be a resend, while packet 20 is 0 behind
    // and is not.
    const int behindEnd = SppPacketDistance(packetNumber, i->second._endNumber);
    const bool lingering = SppTickElapsed(i->second._lastPacketTick, now) < ENDED_LINGER_MS;
    if (lingering && retransmitCounter > 0 && behindEnd >= 1 && behindEnd <= _resources._config->_maxPendingPacketsIn) {
        i->second._lastPacketTick = now;
        return true;
    }
    // Any packet that does not match ends the record, so later packets on the id are handled as
    // usual.
    _ended.erase(i);
    return false;
}
