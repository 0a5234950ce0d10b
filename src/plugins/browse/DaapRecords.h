// What the DAAP client hands the plug-in through its user callback. Texts
// point into the answer being parsed and live only during the callback.
#pragma once

#include <cstddef>
#include <cstdint>

class DaapClient;

enum DaapEvent : int {
    kDaapRaw = 1,
    kDaapCount = 2, // data: uint32_t, a count or a revision
    kDaapDatabase = 4, // data: DaapDatabaseRecord
    kDaapPlaylist = 5, // data: DaapPlaylistRecord
    kDaapSong = 6, // data: DaapSongRecord
    kDaapDeleted = 7, // data: uint32_t, the deleted id
};

// Plain function pointer: the callback may live in code built by another
// compiler.
using DaapUserCallback = int (*)(DaapClient* client, uint32_t database, uint32_t playlist, int event,
                                 const void* data, size_t length, void* user);

struct DaapDatabaseRecord {
    uint32_t id;
    uint32_t persistentId;
    const char* name;
};

struct DaapPlaylistRecord {
    uint32_t id;
    uint32_t persistentId;
    const char* name;
    uint8_t smart;
};

struct DaapSongRecord {
    uint32_t id;
    uint32_t persistentId; // high half of the 64-bit id
    const char* name;
    const char* album;
    const char* artist;
    uint16_t bitRate;
    uint16_t beatsPerMinute;
    const char* comment;
    uint8_t compilation;
    const char* composer;
    const char* grouping;
    uint64_t dateAdded;
    uint64_t dateModified;
    uint16_t discCount;
    uint16_t discNumber;
    uint8_t disabled;
    const char* equaliserPreset;
    const char* format;
    const char* genre;
    const char* description;
    uint8_t relativeVolume;
    uint32_t sampleRate;
    uint32_t size;
    uint32_t startTime;
    uint32_t stopTime;
    uint32_t time; // milliseconds
    uint16_t trackCount;
    uint16_t trackNumber;
    uint8_t userRating;
    uint16_t year;
    uint8_t dataKind;
    const char* dataUrl;
    uint32_t normVolume;
};
