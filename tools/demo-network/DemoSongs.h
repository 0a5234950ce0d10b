// The songs Alice shares, made when the demo starts: 30 s tones encoded at a
// constant 128 kbit/s, which the peers send as they are, with the title,
// artist and album written into their ID3 tags by the encoder.
#pragma once

#include <string>
#include <vector>

struct DemoSong {
    std::string title;
    std::string path;
};

// Makes the songs in `folder` (which must exist) with sox and lame; false
// with `error` set when a tool is missing or fails.
bool makeDemoSongs(const std::string& folder, std::vector<DemoSong>& songs, std::string& error);
