// What the QuickTime reader keeps of an Apple Lossless file: the sound
// sample description with its codec configuration, the time-to-sample and
// sample-size tables, and the length of the media data.
#pragma once

#include <cstdint>
#include <vector>

struct TimeToSampleEntry {
    uint32_t sampleCount = 0;
    uint32_t sampleDuration = 0;
};

struct QuickTimeMovieInfo {
    bool sampleDescriptionRead = false;
    uint16_t channels = 0;
    uint16_t sampleSize = 0; // bits
    uint32_t sampleRate = 0; // integer part of the 16.16 rate, 16 bits kept
    uint32_t format = 0; // four-character code of the sample entry
    std::vector<TimeToSampleEntry> timeToSample;
    std::vector<uint32_t> sampleSizes; // bytes, one per sample
    // A fixed 12-byte header ("frma" "alac"), then the sample entry's bytes
    // after its sound description; the codec parameters start at byte 24.
    std::vector<uint8_t> codecConfiguration;
    uint64_t mediaDataLength = 0; // the media-data atom less its header
};
