// What the benchmarks of the browsing side share: a client cache without a
// content cache or a manager (with the configuration and event sink it
// needs), and a buddy's library loaded into it in deltas as a sync leaves it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"

namespace bench_support {

class NoContentCache : public ClientContentCacheBase {
public:
    NoContentCache() : ClientContentCacheBase(1) {}
    bool UpdatePeerDatabaseSignature(int, int) override { return true; }
    bool DeleteFromCache(int) override { return true; }
    bool DeleteFromCache(int, const std::vector<unsigned int>&) override { return true; }
};

class NoRequests : public DatabaseUpdateRequester {
public:
    bool RequestFileDatabaseUpdate(const Peer&, unsigned int) override { return true; }
};

// The program's configuration (TheConfig) and event sink, and a client cache
// without a content cache in `folder` (see prepareBenchHome); errors only
// are logged. Cache() is null when something could not be set up.
class BenchClientCache {
public:
    BenchClientCache(const std::string& folder, const char* program)
    {
        const char* configArgv[] = {program};
        if (!_config.Initialize(1, configArgv))
            return;
        TheConfig = &_config;
        tpn_set_log_level(TPN_ERROR);
        TheClientEventSink = &_sink;
        _cache = std::make_unique<ClientCache>(&_requests, TpnFilePath::FromNative(folder),
                                               [](ClientCache&, const TpnFilePath&, unsigned int) {
                                                   return std::unique_ptr<ClientContentCacheBase>(
                                                       new NoContentCache());
                                               });
        if (!_cache->Initialize())
            _cache.reset();
    }
    ~BenchClientCache()
    {
        _cache.reset();
        TheClientEventSink = nullptr;
        TheConfig = nullptr;
    }
    BenchClientCache(const BenchClientCache&) = delete;
    BenchClientCache& operator=(const BenchClientCache&) = delete;

    ClientCache* Cache() { return _cache.get(); }

private:
    PeerConfigManager _config;
    ClientEventSink _sink;
    NoRequests _requests;
    std::unique_ptr<ClientCache> _cache;
};

inline XFile songOf(long i)
{
    XFile file;
    file.id = static_cast<unsigned int>(i + 1);
    file.displayName = "Track " + std::to_string(i) + ".mp3";
    file.displayPath = {"Music", "Artist " + std::to_string(i / 100), "Album " + std::to_string(i / 12)};
    file.size = 4000000 + static_cast<unsigned int>(i);
    file.dateCreated = 1600000000;
    file.dateModified = 1600000000;
    file.fileType = FILETYPE_MP3;
    file.isMusic = true;
    file.music.name = "Track " + std::to_string(i);
    file.music.artist = "Artist " + std::to_string(i / 100);
    file.music.album = "Album " + std::to_string(i / 12);
    file.music.genre = "Rock";
    file.music.time = 240000;
    file.music.samplerate = 44100;
    file.music.bitrate = 192;
    file.music.tracknumber = static_cast<unsigned short>(i % 12 + 1);
    return file;
}

inline void reportBuddy(ClientCache& cache, const Peer& peer, int signature, unsigned int revision)
{
    PeerWithState entry;
    entry.peer = peer;
    entry.peerState.databaseSignature = signature;
    entry.peerState.databaseRevision = revision;
    cache.ReceivePeerServersWithState({entry});
}

// songs files in deltas of perDelta from revision 0 (the first delta ends at
// revision 2, as a library's first closed revision does); the last delta
// also carries a playlist of the first playlistSize songs (none for 0). The
// revision reached.
inline unsigned int load(ClientCache& cache, const Peer& peer, long songs, long perDelta, int signature,
                         unsigned int playlistSize)
{
    const unsigned int last = static_cast<unsigned int>((songs + perDelta - 1) / perDelta) + 1;
    reportBuddy(cache, peer, signature, last);
    unsigned int from = 0;
    for (long first = 0; first < songs; first += perDelta) {
        auto delta = std::make_unique<XFileSetDelta>();
        delta->databaseSignature = signature;
        delta->fromRevision = from;
        delta->toRevision = from == 0 ? 2 : from + 1;
        delta->hasMoreDelta = delta->toRevision < last;
        delta->addedFiles = new std::vector<XFile>();
        for (long i = first; i < std::min(songs, first + perDelta); ++i)
            delta->addedFiles->push_back(songOf(i));
        if (!delta->hasMoreDelta && playlistSize > 0) {
            XPlaylist list;
            list.id = 1;
            list.name = "Favourites";
            delta->addedPlaylists = new std::vector<XPlaylist>{list};
            delta->addedPlaylistItems = new std::vector<XPlaylistItem>();
            for (unsigned int i = 0; i < playlistSize && i < songs; ++i) {
                XPlaylistItem item;
                item.id = 5000000 + i;
                item.playlistId = 1;
                item.fileId = i + 1;
                delta->addedPlaylistItems->push_back(item);
            }
        }
        from = delta->toRevision;
        cache.ReceiveXFileSetDelta(std::move(delta), peer);
    }
    return from;
}

} // namespace bench_support
