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

// One 30 s song "<number> <title>.mp3" of a sine tone (sox's synth notation,
// "440" or "220-880") at `kbitPerSecond`; a rate above 159 kbit/s is
// re-encoded when it is sent.
bool makeDemoSong(const std::string& folder, int number, const std::string& title, const std::string& tone,
                  int kbitPerSecond, DemoSong& song, std::string& error);
