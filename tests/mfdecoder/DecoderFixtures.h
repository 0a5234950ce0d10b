// Media files the decoder library tests read, made on first use with the
// system's ffmpeg and lame in a folder removed when the process ends.
#pragma once

#include <string>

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

} // namespace tpn_test
