// Playlists of a buddy's library delta, for the tests that serve one.
#pragma once

#include <string>

#include "engine/ClientCacheFixture.h"

namespace browse_test {

inline XPlaylist playlist(unsigned int id, const std::string& name)
{
    XPlaylist made;
    made.id = id;
    made.name = name;
    return made;
}

inline XPlaylistItem playlistEntry(unsigned int id, unsigned int playlistId, unsigned int fileId)
{
    XPlaylistItem made;
    made.id = id;
    made.playlistId = playlistId;
    made.fileId = fileId;
    return made;
}

} // namespace browse_test
