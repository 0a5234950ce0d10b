// Media files the decoder library and transcoder tests read, made on first
// use with the system's sox, ffmpeg and lame in a folder removed when the
// process ends, and ffmpeg's own decode of a file as the reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpn_test {

// Stereo 44.1 kHz MP3: 30 s of silence, then 2 s of a 1 kHz tone.
const std::string& silenceThenToneMp3();
// 3 s of mono 22050 Hz MP3 from lame.
const std::string& mono22050Mp3();
// A video stream only.
const std::string& videoOnly();
// A video stream, then 2 s of 44.1 kHz audio.
const std::string& videoThenAudio();
// 2 s of 48 kHz audio in 6 channels.
const std::string& sixChannels();
// 3 s of a stereo 44.1 kHz tone in AAC (MPEG-4).
const std::string& toneAac();
// 3 s of a stereo 44.1 kHz tone in WMA (ASF).
const std::string& toneWma();
// 10 s of AAC in MPEG-4 with 4 KB overwritten in the middle of the audio.
const std::string& corruptAac();
// The mono MP3 under a name with ':', '?', '#', '%' and blanks.
const std::string& oddlyNamedMp3();
// An MP3 of `minutes` minutes of a sweeping tone, stereo 44.1 kHz.
std::string longMp3(const std::string& folder, int minutes);

// A sweep (another in the right channel), never repeating, in the rate,
// channels and length given: "mp3" (lame, 128 kbit/s CBR, with its LAME
// tag), "wma" (ffmpeg), "aac" and "alac" (16-bit) in MPEG-4, "alac24"
// (24-bit from a 24-bit source).
const std::string& sweep(const std::string& format, int rate, int channels, int seconds = 14);
// Runs a shell command once per name (made or not by an earlier call) with
// every "OUT" in it replaced by a path in the fixture folder; that path.
const std::string& madeBy(const std::string& name, const std::string& command);
// What ffprobe reports of a file's first audio stream.
struct ProbedAudio {
    int rate = 0;
    int channels = 0;
    long bitrate = 0; // bit/s
};
ProbedAudio ffprobeAudio(const std::string& path);
// ffmpeg's decode of the file as 16-bit interleaved PCM in the file's own
// rate and channels.
std::vector<int16_t> ffmpegDecode(const std::string& path);

} // namespace tpn_test
