// The stream table of a connection, with reference counting; any stream
// type with GetId() fits.
//
// A stream starts with two references: the table's and its creator's. Every
// GetStream adds one that the caller drops with ReleaseStream; the stream is
// deleted when the count reaches 0. Whoever closed a stream also drops the
// table's reference. Ids handed to the local API go round robin, so a closed
// id comes back only after the others were offered. Safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"
#include "transport/StreamIds.h"

template <class StreamT>
class StreamTable {
public:
    // Makes a stream for an id; `createdByApiClient` tells whether the
    // local API opened it.
    using Factory = std::function<StreamT*(int streamId, bool createdByApiClient)>;
    // Closes a stream at once; 0 when this call closed it.
    using Closer = std::function<int(StreamT&)>;

    StreamTable(Factory factory, Closer closer) : _factory(std::move(factory)), _closer(std::move(closer)) {}
    // Closes what is left and waits up to a second for its holders.
    ~StreamTable() {
        CloseAllStreams();
        for (int round = 0; round < DESTROY_WAIT_ROUNDS && GetStreamCount() > 0; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(_mutex);
        TPN_ASSERT(_streams.size() == 0);
        // A stream still referenced here is left to its holder rather than
        // freed under it.
    }
    StreamTable(const StreamTable&) = delete;
    StreamTable& operator=(const StreamTable&) = delete;

    // A new stream with one reference for the caller, or null: by the API
    // (`createByApiClient`) on the next free id, for the peer on `streamId`
    // when that id is free.
    StreamT* CreateStream(bool createByApiClient, int streamId) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (createByApiClient) {
            streamId = takeNextFreeStreamId(_streams, _nextStreamId);
            if (streamId < 0)
                return nullptr;
        } else if (streamId < 0 || streamId > SPP_MAX_STREAM_ID || _streams.count(streamId) != 0) {
            return nullptr;
        }
        StreamT* stream = _factory(streamId, createByApiClient);
        _streams[streamId] = Entry{stream, 2};
        return stream;
    }

    StreamT* GetStream(int streamId) {
        std::lock_guard<std::mutex> lock(_mutex);
        auto i = _streams.find(streamId);
        if (i == _streams.end())
            return nullptr;
        ++i->second._refCount;
        return i->second._stream;
    }

    // Drops `count` references; clears the pointer when the stream is gone.
    void ReleaseStream(StreamT*& stream, int count) {
        TPN_ASSERT(count > 0);
        std::lock_guard<std::mutex> lock(_mutex);
        if (stream == nullptr)
            return;
        auto i = _streams.find(stream->GetId());
        TPN_ASSERT(i != _streams.end() && i->second._stream == stream);
        if (i == _streams.end() || i->second._stream != stream)
            return;
        i->second._refCount -= count;
        TPN_ASSERT(i->second._refCount >= 0);
        if (i->second._refCount > 0)
            return;
        _streams.erase(i);
        delete stream;
        stream = nullptr;
    }

    void GetAllStreams(std::vector<StreamT*>& streams) {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& entry : _streams) {
            ++entry.second._refCount;
            streams.push_back(entry.second._stream);
        }
    }

    void ReleaseAllStreams(std::vector<StreamT*>& streams) {
        for (StreamT*& stream : streams)
            ReleaseStream(stream, 1);
        streams.clear();
    }

    // Closes every stream and drops the table's references.
    void CloseAllStreams() {
        std::vector<StreamT*> streams;
        GetAllStreams(streams);
        for (StreamT*& stream : streams)
            ReleaseStream(stream, _closer(*stream) == SPP_OK ? 2 : 1);
    }

    size_t GetStreamCount() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _streams.size();
    }

private:
    static constexpr int DESTROY_WAIT_ROUNDS = 100;

    struct Entry {
        StreamT* _stream;
        int _refCount;
    };

    const Factory _factory;
    const Closer _closer;
    std::mutex _mutex;
    std::map<int, Entry> _streams;
    int _nextStreamId = 0;
};
