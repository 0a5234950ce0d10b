/*
 * Makes each media fixture on its first request by running sox, ffmpeg, lame or cp through the
 * shell into one temporary folder, then returns the stored path on later requests. Each fixture
 * function passes once a name and a lambda that writes the file, and once caches the resulting
 * path by name. run turns any non-zero exit into a runtime_error, so a missing tool fails the test
 * that asked for it. ffprobeAudio and ffmpegDecode read a file's stream facts and reference
 * samples back for comparison.
 */
#include "DecoderFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/TemporaryFolder.h"

namespace tpn_test {
namespace {

// Created on first use and shared by every fixture and decode in the process.
TemporaryFolder& folder() {
    static TemporaryFolder made;
    return made;
}

// A non-zero status from std::system, whether it comes from the shell or the tool, throws with the
// full command in the message.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("fixture command failed: " + command);
}

// -nostdin keeps ffmpeg off the test's input, -y lets it overwrite an existing output, and
// -loglevel error keeps the log quiet unless something fails.
std::string ffmpeg(const std::string& arguments) {
    return "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
}

// Makes a file once per process.
template <class Make>
const std::string& once(const std::string& name, Make make) {
    // The lock and map are static per instantiation, and each lambda is its own type, so each
    // fixture function has its own pair. sweep and madeBy each share one pair across all their
    // names.
    static std::mutex lock;
    std::lock_guard guard(lock);
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string path = folder().File(name);
    // make runs while the lock is held, so a second thread asking for the same name waits and then
    // gets the stored path.
    make(path);
    // std::map nodes never move, so the returned reference stays valid as entries are added.
    return made.emplace(name, path).first->second;
}

} // namespace

const std::string& silenceThenToneMp3() {
    return once("tone.mp3", [](const std::string& path) {
        // The tone input is mono, so aformat makes it stereo before concat joins it after the
        // silence.
        run(ffmpeg("-f lavfi -i anullsrc=r=44100:cl=stereo:d=30 -f lavfi -i sine=f=1000:r=44100:d=2 "
                   "-filter_complex \"[1]aformat=channel_layouts=stereo[t];[0][t]concat=n=2:v=0:a=1\" "
                   "-c:a libmp3lame -b:a 128k '" + path + "'"));
    });
}

const std::string& mono22050Mp3() {
    return once("mono.mp3", [](const std::string& path) {
        const std::string wav = path + ".wav";
        run(ffmpeg("-f lavfi -i sine=f=440:r=22050:d=3 -ac 1 '" + wav + "'"));
        run("lame --quiet -m m -b 64 '" + wav + "' '" + path + "'");
    });
}

const std::string& videoOnly() {
    return once("video.mp4", [](const std::string& path) {
        run(ffmpeg("-f lavfi -i testsrc=d=1:s=64x48:r=10 -c:v mpeg4 '" + path + "'"));
    });
}

const std::string& videoThenAudio() {
    return once("video-audio.mp4", [](const std::string& path) {
        run(ffmpeg("-f lavfi -i testsrc=d=2:s=64x48:r=10 -f lavfi -i sine=f=500:r=44100:d=2 "
                   "-map 0:v -map 1:a -c:v mpeg4 -c:a flac -strict -2 '" + path + "'"));
    });
}

const std::string& sixChannels() {
    return once("six.flac", [](const std::string& path) {
        run(ffmpeg("-f lavfi -i sine=f=300:r=48000:d=2 -af \"pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0\" "
                   "-c:a flac '" + path + "'"));
    });
}

const std::string& toneAac() {
    return once("tone.m4a", [](const std::string& path) {
        run(ffmpeg("-f lavfi -i sine=f=600:r=44100:d=3 -ac 2 -c:a aac -b:a 128k '" + path + "'"));
    });
}

const std::string& toneWma() {
    return once("tone.wma", [](const std::string& path) {
        run(ffmpeg("-f lavfi -i sine=f=800:r=44100:d=3 -ac 2 -c:a wmav2 -b:a 128k '" + path + "'"));
    });
}

const std::string& corruptAac() {
    return once("corrupt.m4a", [](const std::string& path) {
        // faststart puts the index at the front of the file, so the byte at half the file size
        // falls in the audio data.
        run(ffmpeg("-f lavfi -i sine=f=700:r=44100:d=10 -ac 2 -c:a aac -b:a 128k -movflags +faststart '" + path +
                   "'"));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        // For example, a 160000-byte file gets bytes 80000 to 84095 overwritten.
        file.seekp(size / 2);
        std::string junk(4096, '\0');
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<char>((i * 2654435761u) >> 13);
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    });
}

const std::string& oddlyNamedMp3() {
    return once("odd: name? #1 %20.mp3", [](const std::string& path) {
        run("cp '" + mono22050Mp3() + "' '" + path + "'");
    });
}

// Not cached: each call rebuilds long.mp3 in the caller's folder. For example, minutes set to 5
// gives d=300.
std::string longMp3(const std::string& target, int minutes) {
    const std::string path = target + "/long.mp3";
    run(ffmpeg("-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+t)*t)|0.5*sin(2*PI*(300+t)*t):s=44100:d=" +
               std::to_string(minutes * 60) + "\" -c:a libmp3lame -b:a 192k '" + path + "'"));
    return path;
}

const std::string& sweep(const std::string& format, int rate, int channels, int seconds) {
    // The name holds every parameter because it is the only cache key; for example, sweep("mp3",
    // 44100, 2) becomes sweep-44100-2-14.mp3.
    const std::string name = "sweep-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" +
                             std::to_string(seconds) + "." + format;
    return once(name, [&](const std::string& path) {
        const std::string wav = path + ".wav";
        const bool deep = format == "alac24";
        run("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
            (deep ? "24" : "16") + " '" + wav + "' synth " + std::to_string(seconds) +
            " sine 100-6000 sine 2000-300 vol 0.4");
        if (format == "mp3") {
            run("lame --quiet -b 128 '" + wav + "' '" + path + "'");
        } else if (format == "wma") {
            run(ffmpeg("-i '" + wav + "' -c:a wmav2 -b:a 128k -f asf '" + path + "'"));
        } else if (format == "aac") {
            run(ffmpeg("-i '" + wav + "' -c:a aac -b:a 96k -f ipod '" + path + "'"));
        } else {
            // Any other format string, including "alac" and "alac24", is written as ALAC, with
            // 32-bit planar samples for the 24-bit source.
            run(ffmpeg("-i '" + wav + "' -c:a alac" + (deep ? " -sample_fmt s32p" : "") + " -f ipod '" + path + "'"));
        }
    });
}

const std::string& madeBy(const std::string& name, const std::string& command) {
    return once(name, [&](const std::string& path) {
        std::string filled = command;
        for (size_t at = filled.find("OUT"); at != std::string::npos; at = filled.find("OUT", at + path.size()))
            filled.replace(at, 3, "'" + path + "'");
        run(filled);
    });
}

ProbedAudio ffprobeAudio(const std::string& path) {
    // Prints one line as rate,channels,bitrate, for example 44100,2,128000, which fscanf reads in
    // that order.
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels,bit_rate "
                                "-of csv=p=0 '" + path + "'";
    ProbedAudio probed;
    FILE* output = popen(command.c_str(), "r");
    if (!output)
        throw std::runtime_error("cannot run " + command);
    const int read = std::fscanf(output, "%d,%d,%ld", &probed.rate, &probed.channels, &probed.bitrate);
    // Throws when ffprobe fails or when fewer than three numbers were read.
    if (pclose(output) != 0 || read != 3)
        throw std::runtime_error("ffprobe failed on " + path);
    return probed;
}

std::vector<int16_t> ffmpegDecode(const std::string& path) {
    // Every decode writes the same raw file, so the lock covers both ffmpeg's write and the read
    // that follows.
    const std::string raw = folder().File("decoded.raw");
    static std::mutex lock;
    std::lock_guard guard(lock);
    run(ffmpeg("-i '" + path + "' -f s16le -c:a pcm_s16le '" + raw + "'"));
    std::ifstream file(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Two bytes make one sample and are copied as they are, and an odd trailing byte is dropped.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

} // namespace tpn_test
