// The stream table of a UDP connection, with reference counting.
//
// A stream starts with two references: the table's and its creator's. Every
// GetStream adds one that the caller drops with ReleaseStream; the stream is
// deleted when the count reaches 0. The table's own reference is dropped by
// whoever closed the stream. Ids handed to the local API go round robin, so
// a closed id comes back only after the others were offered.
#pragma once

#include <map>
#include <mutex>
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
    // when that id is free.
    Stream* CreateStream(bool createByApiClient, int streamId);
    Stream* GetStream(int streamId);
    // Drops `count` references; clears the pointer when the stream is gone.
    void ReleaseStream(Stream*& stream, int count);
    void GetAllStreams(std::vector<Stream*>& streams);
    void ReleaseAllStreams(std::vector<Stream*>& streams);
    // Aborts every stream and drops the table's references.
    void CloseAllStreams();
    size_t GetStreamCount();

private:
    UdpStreamHost& _host;
    const SppUdpResources _resources;
    std::mutex _mutex;
    std::map<int, Stream*> _streams;
    int _nextStreamId = 0;
};
