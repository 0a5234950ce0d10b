/*
 * Makes the demo's songs with two tools: sox synthesizes a 30 s stereo 44.1 kHz wave into a shared
 * temporary file, and lame encodes it at a constant rate with ID3v2 tags. makeDemoSongs does this
 * for each tone in a fixed table, numbering them from 1, and stops at the first failure.
 */
#include "DemoSongs.h"

#include "ChildProcess.h"

#include <chrono>
#include <cstdio>

namespace {

struct Tone {
    const char* title;
    const char* frequency; // sox's synth notation
};

const Tone kTones[] = {
    {"Morning Tone", "440"},
    {"Evening Sweep", "220-880"},
};

constexpr auto kToolLimit = std::chrono::seconds(60);
// Sent as they are, without re-encoding.
constexpr int kDemoBitRate = 128;

bool run(const std::vector<std::string>& arguments, std::string& error)
{
    ChildProcess tool(arguments);
    if (!tool.Started()) {
        error = "cannot start " + arguments.front();
        return false;
    }
    if (tool.Wait(std::chrono::steady_clock::now() + kToolLimit) != 0) {
        // The last argument is the output file, so the error names it, e.g. "lame failed making
        // <folder>/1 Morning Tone.mp3".
        error = arguments.front() + " failed making " + arguments.back();
        return false;
    }
    return true;
}

} // namespace

bool makeDemoSong(const std::string& folder, int number, const std::string& title, const std::string& tone,
                  int kbitPerSecond, DemoSong& song, std::string& error)
{
    const std::string wave = folder + "/tone.wav";
    // Number 1 and "Morning Tone" give "<folder>/1 Morning Tone.mp3".
    song = {title, folder + "/" + std::to_string(number) + " " + title + ".mp3"};
    const bool made =
        run({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wave, "synth", "30", "sine", tone, "vol", "0.5"},
            error) &&
        run({"lame", "--quiet", "--cbr", "-b", std::to_string(kbitPerSecond), "--add-id3v2", "--tt", title, "--ta",
             "Demo Band", "--tl", "Demo Album", "--tn", std::to_string(number), wave, song.path},
            error);
    // Removed whether or not encoding worked, so each song can reuse the name tone.wav.
    std::remove(wave.c_str());
    return made;
}

bool makeDemoSongs(const std::string& folder, std::vector<DemoSong>& songs, std::string& error)
{
    songs.clear();
    int number = 1;
    for (const Tone& tone : kTones) {
        DemoSong song;
        if (!makeDemoSong(folder, number++, tone.title, tone.frequency, kDemoBitRate, song, error))
            return false;
        songs.push_back(song);
    }
    return true;
}
