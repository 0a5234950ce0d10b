// What the local library database asks of a music player's library: the
// player's tracks and playlists, and whether the player changed them since
// the last import the database stored.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "library/Pacer.h"

// A player's track list: track id -> absolute path of the track (UTF-8).
using TrackLocations = std::map<uint32_t, std::string>;
// Playlist name (UTF-8, ordered byte by byte) -> the track ids of its
// entries in playlist order, repeats kept.
using PlaylistTracks = std::map<std::string, std::vector<uint32_t>>;

class PlayerImporter {
public:
    virtual ~PlayerImporter() = default;
    // Parses the player's library into the two maps, which must be empty.
    // False (both maps emptied, or holding what was read before a failure of
    // a later file) when the library could not be read or shutdown was
    // requested.
    [[nodiscard]] virtual bool Import(TrackLocations& tracks, PlaylistTracks& playlists) = 0;
    // True unless the files read by the last confirmed import are unchanged.
    virtual bool HasChangesSinceLastSuccessfulImport() = 0;
    // The database stored the latest import: its file times become the ones
    // later imports are compared with.
    virtual void ImportSucceeded() = 0;

    // The clock the import's pacer reads and sleeps on.
    void SetPacerClock(PacerClock& clock) { _clock = &clock; }

protected:
    PacerClock* _clock = &MonotonicPacerClock();
};

// Raises the pacer's share as a library proves large: from 20 percent to 30,
// 40, 50, 60 and 70 when count reaches each of the thresholds.
class GrowingPacer {
public:
    GrowingPacer(PacerClock& clock, const std::array<uint32_t, 5>& thresholds);
    // One more item read: every 10th lets the pacer sleep.
    void Count();

private:
    Pacer _pacer;
    std::array<uint32_t, 5> _thresholds;
    uint32_t _count = 0;
    uint32_t _percent = 20;
};

// The modification time of a file in nanoseconds since 1970; false when its
// status cannot be read.
bool FileModificationTime(const std::string& utf8Path, int64_t& time);
