// Media helpers of the transcoder tests: the committed fixtures (this
// folder's and the tag reader tests'), whole-file decoding and transcoding,
// resampling, alignment and the frame headers of MP3 output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "XmlEnums.h"
#include "foundation/TpnFilePath.h"

namespace tpn_test {

// A fixture by name: this folder's ("aac.m4a") or, failing that, the tag
// reader tests' ("cbr128.mp3", "stereo.wma", "mono48.wma").
std::string mediaPath(const std::string& name);
TpnFilePath mediaFilePath(const std::string& name);
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
// Offset of the first "mdat" atom's data in an MPEG-4 file's bytes.
size_t mdatDataOffset(const std::string& bytes);

struct Pcm {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples; // interleaved
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
    double Seconds() const { return rate ? double(Frames()) / rate : 0; }
};

// Every block of the PCM decoder from the start point; the result of the
// last update in lastResult (0 or -1), the largest block in largestBlock.
Pcm decodeAll(const TpnFilePath& path, int startSeconds = 0, int* lastResult = nullptr,
              int* largestBlock = nullptr);
// The whole file through the PCM decoder the transcoders make for its type.
Pcm decodeAs(const TpnFilePath& path, XFileType type);
// Resampled to a rate (and its first channel only when mono is asked).
Pcm resample(const Pcm& pcm, int rate, bool mono);
// The lag (0..maxLag) of `delayed` against `reference` with the smallest
// difference over `window` samples from `from` (first channels), and the
// SNR in dB of a stretch at a lag.
int bestLag(const Pcm& reference, const Pcm& delayed, size_t from, size_t window, int maxLag);
double snrDecibels(const Pcm& reference, const Pcm& delayed, int lag, size_t from, size_t count);

struct Transcoded {
    bool opened = false;
    std::string mp3;
    std::vector<int> sizes; // every answer's size, the final 0 or -1 included
};
// Creates, opens and reads a transcoder to its end.
Transcoded transcodeAll(const TpnFilePath& path, XFileType type, bool vbr, int bitrate, int channels = 2,
                        int sampleRate = 44100, int startSeconds = 0, int startFraction = 0);

struct Mp3Frame {
    int version = 0; // 1, 2 or 25
    int bitrate = 0; // kbit/s
    int rate = 0;
    bool mono = false;
    size_t offset = 0;
    unsigned char bytes[2] = {0, 0};
};
// The frames of a stream that starts with a frame, followed header to
// header; stops at the first byte that is not a Layer III header.
std::vector<Mp3Frame> mp3Frames(const std::string& mp3);

} // namespace tpn_test
