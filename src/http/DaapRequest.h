// What a DAAP server reads from one request before it answers: the kind of
// request from the path, the numbers of the query, the meta fields asked
// for, and the form of a path under "/databases". Pure code over the parsed
// HTTP request: nothing here trusts the client.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/HttpRequest.h"

enum class DaapRequestKind {
    Unknown = 0,
    ServerInfo = 1,
    ContentCodes = 2,
    Login = 3,
    Logout = 4,
    Update = 5,
    Databases = 6,
    Resolve = 7,
    Browse = 8,
};

// Bits of the meta mask, one per field name a client may ask for.
enum DaapMetaBit : unsigned {
    kMetaItemId = 1,
    kMetaItemName = 2,
    kMetaItemKind = 3,
    kMetaPersistentId = 4,
    kMetaSongAlbum = 5,
    kMetaSongArtist = 6,
    kMetaSongBitrate = 7,
    kMetaSongBpm = 8,
    kMetaSongComment = 9,
    kMetaSongCompilation = 10,
    kMetaSongComposer = 11,
    kMetaSongDateAdded = 12,
    kMetaSongDateModified = 13,
    kMetaSongDiscCount = 14,
    kMetaSongDiscNumber = 15,
    kMetaSongDisabled = 16,
    kMetaSongEqPreset = 17,
    kMetaSongFormat = 18,
    kMetaSongGenre = 19,
    kMetaSongDescription = 20,
    kMetaSongRelativeVolume = 21,
    kMetaSongSampleRate = 22,
    kMetaSongSize = 23,
    kMetaSongStartTime = 24,
    kMetaSongStopTime = 25,
    kMetaSongTime = 26,
    kMetaSongTrackCount = 27,
    kMetaSongTrackNumber = 28,
    kMetaSongUserRating = 29,
    kMetaSongYear = 30,
    kMetaSongDataKind = 31,
    kMetaSongDataUrl = 32,
};

constexpr bool HasMetaBit(uint64_t mask, unsigned bit)
{
    return (mask >> bit) & 1u;
}

struct DaapServerRequest {
    DaapRequestKind kind = DaapRequestKind::Unknown;
    uint32_t sessionId = 0;
    uint32_t revision = 0;
    uint32_t delta = 0;
    uint64_t meta = 0;
};

// The kind by the start of the path (only the prefix counts: "/login2" is a
// login); Unknown when no known text starts it.
DaapRequestKind parseDaapPath(std::string_view path);
// The value's leading decimal digits; 0 without any, UINT32_MAX when they
// name a larger number (a client cannot wrap a revision round to a small one).
uint32_t leadingDecimal(std::string_view text);
// The mask of the comma-separated field names; unknown names are ignored.
uint64_t parseMetaFields(std::string_view meta);
// Fills the numbers and the meta mask from the query; absent values stay 0.
void parseDaapQuery(const HttpRequest& http, DaapServerRequest& request);

// The answers under "/databases", by the pieces of the path.
struct DaapDatabasePath {
    enum class Form {
        Invalid, // 404
        DatabaseList, // /databases
        Songs, // /databases/1/items
        Song, // /databases/1/items/<id>[.ext]
        Containers, // /databases/1/containers
        ContainerItems, // /databases/1/containers/<id>/items
    };
    Form form = Form::Invalid;
    uint32_t id = 0; // the song or container id
};

DaapDatabasePath parseDatabasePath(std::string_view path);
