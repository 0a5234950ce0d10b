/* The desktop's DAAP library (libdmapsharing) serving songs from its own
 * share (DAAPShare, in memory, no playlists) on a thread of its own, for
 * comparing our share with it. A plain C interface: the library's headers
 * cannot be included from C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t id;
    const char *title;
    const char *artist;
    const char *album;
    const char *genre;
    const char *location;
    int track;
    int seconds;
    int bitrate;
    uint64_t size;
} DmapShareSong;

typedef struct DmapShareServer DmapShareServer;

/* Starts a share of the songs (copied); null when it did not start. */
DmapShareServer *dmap_share_server_start(const char *name, const DmapShareSong *songs, size_t count);
int dmap_share_server_port(const DmapShareServer *server);
/* Stops the share and frees everything. */
void dmap_share_server_stop(DmapShareServer *server);

#ifdef __cplusplus
}
#endif
