// The stream table of a UDP connection, with reference counting.
//
// A stream starts with two references: the table's and its creator's. Every
// GetStream adds one that the caller drops with ReleaseStream; the stream is
// deleted when the count reaches 0. The table's own reference is dropped by
// whoever closed the stream. Ids handed to the local API go round robin, so
// a closed id comes back only after the others were offered.
//
// The header cannot tell a retransmission of an ended stream's packet from
// the first packet of a new stream on the same id. So the table remembers
// for a while the end of each stream whose EOS was delivered (late
// retransmissions are acknowledged and dropped instead of reopening it), and
// the local API reuses an id that was closed lately only when no other is
// free. An id whose abort the peer has not acknowledged yet is not handed
// out at all: the peer may still hold the old stream there.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "transport/Stream.h"

class UdpStreamList {
public:
    UdpStreamList(UdpStreamHost& host, const SppUdpResources& resources);
    // Closes what is left and waits up to a second for its holders.
    ~UdpStreamList();
    UdpStreamList(const UdpStreamList&) = delete;
    UdpStreamList& operator=(const UdpStreamList&) = delete;

    // A new stream with one reference for the caller, or null: by the API
    // (`createByApiClient`) on the next free id, for the peer on `streamId`
    // when that id is free or its stream closed (those still holding the
    // closed stream keep it until they let go).
    Stream* CreateStream(bool createByApiClient, int streamId);
    Stream* GetStream(int streamId);
    // Drops `count` references; clears the pointer when the stream is gone.
    void ReleaseStream(Stream*& stream, int count);
    void GetAllStreams(std::vector<Stream*>& streams);
    void ReleaseAllStreams(std::vector<Stream*>& streams);
    // Aborts every stream and drops the table's references.
    void CloseAllStreams();
    size_t GetStreamCount();

    // The stream `streamId` delivered its EOS; `endNumber` is one past the
    // EOS packet.
    void NoteEnded(int streamId, int endNumber);
    // Whether a DATA packet for `streamId` (not in the table) is a late
    // retransmission of the ended stream there: to be acknowledged and
    // dropped. A first transmission frees the id instead.
    bool IsEndedStreamResend(int streamId, int packetNumber, int retransmitCounter);

    // An abort of `streamId` was sent and awaits its acknowledgement.
    void NoteAbortPending(int streamId);
    // The peer acknowledged the abort of `streamId`.
    void NoteAbortAcknowledged(int streamId);
    std::vector<int> GetPendingAborts();
    bool HasPendingAborts();

    // How long an ended stream's id stays taken after its last packet.
    static constexpr uint32_t ENDED_LINGER_MS = 10000;
    // How long the local API leaves a closed id alone when others are free:
    // longer than the peer's linger, so that the peer never mistakes the
    // new stream's first packets for the old one's.
    static constexpr uint32_t REOPEN_REST_MS = 15000;

private:
    struct EndedStream {
        int _endNumber;
        uint32_t _lastPacketTick;
    };

    // Under the table mutex: whether the API may take `streamId` now
    // without preferring another.
    bool IsRested(int streamId, uint32_t now);


    UdpStreamHost& _host;
    const SppUdpResources _resources;
    std::mutex _mutex;
    std::map<int, Stream*> _streams;
    int _nextStreamId = 0;
    std::map<int, EndedStream> _ended;
    std::map<int, uint32_t> _closedTicks; // when each id last left the table
    std::set<int> _pendingAborts;
};
