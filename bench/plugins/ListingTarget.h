// Where the browsing benchmarks read a listing to: a song model of one
// share, filled by the client's user callback as the plug-in's is.
#pragma once

#include "plugins/browse/DaapEntryPoints.h"
#include "plugins/browse/SongModel.h"

struct ListingTarget {
    SongModel model;
    ShareSongs share;

    static int intoModel(DaapClient* client, uint32_t database, uint32_t playlist, int event, const void* data,
                         size_t, void* user)
    {
        auto& target = *static_cast<ListingTarget*>(user);
        (void)target.model.ApplyEvent(target.share, daapRevision(client), database, playlist, event, data);
        return 0;
    }
};
