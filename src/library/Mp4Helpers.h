// What the MPEG-4 tag reader asks of a file's atom tree: the major brand,
// whether the audio is ALAC, and the audio track's clock, length, channels
// and codec configuration.
#pragma once

#include <cstdint>

#include "library/Mp4Reader.h"

// Whether the "ftyp" major brand is "M4A " / "mp42" (letter case ignored).
// A null handle is reported as an assertion and gives false.
bool IsM4aMajorBrand(const Mp4File* handle);
bool IsMp42MajorBrand(const Mp4File* handle);
// Whether "moov.trak.mdia.minf.stbl.stsd.alac" exists (first track).
bool HasAlacSampleEntry(const Mp4File* handle);

// Number of "trak" atoms in "moov".
size_t CountMp4Tracks(const Mp4File& file);

struct Mp4AudioTrack {
    uint32_t timeScale = 0;    // units per second of the track's clock ("mdhd")
    uint64_t duration = 0;     // in those units
    uint16_t channels = 0;     // 0 when no configuration tells
    uint32_t averageBitrate = 0; // bit/s; 0 when unknown
    bool hasEsDescriptor = false;
    uint8_t objectType = 0;      // the ES descriptor's objectTypeIndication (0x40: MPEG-4 audio)
    uint8_t audioObjectType = 0; // of its AudioSpecificConfig (1 Main, 2 LC, 5 SBR, ...)
};

// The first track whose handler is "soun", else the first track; nullptr
// when there is none.
const Mp4Atom* FindMp4AudioTrak(const Mp4File& file);

// Reads the track's "mdhd" and its first sample entry. Channels come from
// the codec configuration ("esds" channelConfiguration 1 to 6 as is, 7 as
// 8; the "alac" box's count), else from the sample entry. The average bit
// rate comes from the ES descriptor, else from the sample sizes over the
// duration. False when the track has no readable "mdhd".
[[nodiscard]] bool ReadMp4AudioTrack(const Mp4File& file, const Mp4Atom& trak, Mp4AudioTrack& track);
