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

bool run(const std::vector<std::string>& arguments, std::string& error)
{
    ChildProcess tool(arguments);
    if (!tool.Started()) {
        error = "cannot start " + arguments.front();
        return false;
    }
    if (tool.Wait(std::chrono::steady_clock::now() + kToolLimit) != 0) {
        error = arguments.front() + " failed making " + arguments.back();
        return false;
    }
    return true;
}

} // namespace

bool makeDemoSongs(const std::string& folder, std::vector<DemoSong>& songs, std::string& error)
{
    songs.clear();
    int number = 1;
    for (const Tone& tone : kTones) {
        const std::string wave = folder + "/tone.wav";
        const std::string song = folder + "/" + std::to_string(number) + " " + tone.title + ".mp3";
        if (!run({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wave, "synth", "30", "sine", tone.frequency,
                  "vol", "0.5"},
                 error) ||
            !run({"lame", "--quiet", "--cbr", "-b", "128", "--add-id3v2", "--tt", tone.title, "--ta", "Demo Band",
                  "--tl", "Demo Album", "--tn", std::to_string(number), wave, song},
                 error))
            return false;
        std::remove(wave.c_str());
        songs.push_back({tone.title, song});
        ++number;
    }
    return true;
}
