/*
 * Reads a DAAP request with table lookups and string_view slicing. The path prefix picks the
 * request kind, query values become clamped decimals, and the meta list becomes a 64-bit mask.
 * Paths under /databases are split on "/" and sorted into the forms of DaapDatabasePath. The
 * returned views and pieces point into the caller's strings, which must outlive their use.
 */
#include "http/DaapRequest.h"

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Searched in order and the first entry that prefixes the path wins, so a longer path sharing a
// prefix with an earlier entry would be taken by that entry.
constexpr std::array<std::pair<std::string_view, DaapRequestKind>, 8> kPathKinds{{
    {"/server-info", DaapRequestKind::ServerInfo},
    {"/content-codes", DaapRequestKind::ContentCodes},
    {"/login", DaapRequestKind::Login},
    {"/logout", DaapRequestKind::Logout},
    {"/update", DaapRequestKind::Update},
    {"/databases", DaapRequestKind::Databases},
    {"/resolve", DaapRequestKind::Resolve},
    {"/browse", DaapRequestKind::Browse},
}};

// The index is the bit: entry n sets bit n and must stay aligned with DaapMetaBit. The lookup loop
// starts at index 1, so entry 0 is never compared.
constexpr std::array<std::string_view, 33> kMetaNames{
    "", // bit 0 is never set
    "dmap.itemid",
    "dmap.itemname",
    "dmap.itemkind",
    "dmap.persistentid",
    "daap.songalbum",
    "daap.songartist",
    "daap.songbitrate",
    "daap.songbeatsperminute",
    "daap.songcomment",
    "daap.songcompilation",
    "daap.songcomposer",
    "daap.songdateadded",
    "daap.songdatemodified",
    "daap.songdisccount",
    "daap.songdiscnumber",
    "daap.songdisabled",
    "daap.songeqpreset",
    "daap.songformat",
    "daap.songgenre",
    "daap.songdescription",
    "daap.songrelativevolume",
    "daap.songsamplerate",
    "daap.songsize",
    "daap.songstarttime",
    "daap.songstoptime",
    "daap.songtime",
    "daap.songtrackcount",
    "daap.songtracknumber",
    "daap.songuserrating",
    "daap.songyear",
    "daap.songdatakind",
    "daap.songdataurl",
};

// Names that set a bit without changing what a song lists.
constexpr std::array<std::pair<std::string_view, unsigned>, 3> kOtherMetaNames{{
    {"com.apple.itunes.norm-volume", 33},
    {"com.apple.itunes.smart-playlist", 34},
    {"dmap.containeritemid", 35},
}};

// The pieces between "/": one leading "/" skipped, empty pieces between two
// "/" kept, none after a trailing "/".
std::vector<std::string_view> splitPath(std::string_view path)
{
    // Example: "/databases/1/items/" gives "databases", "1", "items"; "/a//b" gives "a", "", "b";
    // "/" gives no pieces.
    std::vector<std::string_view> pieces;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (!path.empty()) {
        size_t slash = path.find('/');
        // When no slash is left, npos makes substr take the rest of the path as the last piece.
        pieces.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return pieces;
}

} // namespace

DaapRequestKind parseDaapPath(std::string_view path)
{
    for (const auto& [text, kind] : kPathKinds) {
        // A path shorter than the text yields a shorter substring, which compares unequal, so
        // there is no out-of-range read.
        if (path.substr(0, text.size()) == text)
            return kind;
    }
    return DaapRequestKind::Unknown;
}

uint32_t leadingDecimal(std::string_view text)
{
    // A 64-bit accumulator checked after each digit cannot overflow before the clamp: at most
    // UINT32_MAX * 10 + 9. Example: "4294967296" gives UINT32_MAX, "12abc" gives 12, and "", "-5"
    // or " 7" give 0.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

uint64_t parseMetaFields(std::string_view meta)
{
    uint64_t mask = 0;
    // Only one leading comma is skipped; empty names between commas match no entry and set
    // nothing.
    if (!meta.empty() && meta.front() == ',')
        meta.remove_prefix(1);
    while (!meta.empty()) {
        size_t comma = meta.find(',');
        std::string_view name = meta.substr(0, comma);
        // Each name is compared with every entry; a repeated name sets the same bit again, which
        // changes nothing.
        for (unsigned bit = 1; bit < kMetaNames.size(); ++bit) {
            if (name == kMetaNames[bit])
                mask |= uint64_t{1} << bit;
        }
        for (const auto& [other, bit] : kOtherMetaNames) {
            if (name == other)
                mask |= uint64_t{1} << bit;
        }
        if (comma == std::string_view::npos)
            break;
        meta.remove_prefix(comma + 1);
    }
    return mask;
}

void parseDaapQuery(const HttpRequest& http, DaapServerRequest& request)
{
    // Only variables present overwrite a field, so absent ones keep whatever the request already
    // held.
    if (const std::string* value = http.FindVariable("session-id"))
        request.sessionId = leadingDecimal(*value);
    if (const std::string* value = http.FindVariable("revision-number"))
        request.revision = leadingDecimal(*value);
    if (const std::string* value = http.FindVariable("delta"))
        request.delta = leadingDecimal(*value);
    if (const std::string* value = http.FindVariable("meta"))
        request.meta = parseMetaFields(*value);
}

DaapDatabasePath parseDatabasePath(std::string_view path)
{
    using Form = DaapDatabasePath::Form;
    std::vector<std::string_view> pieces = splitPath(path);
    DaapDatabasePath result;
    if (pieces.empty() || pieces[0] != "databases")
        return result;
    if (pieces.size() == 1) {
        result.form = Form::DatabaseList;
        return result;
    }
    // The share has one database, whose id is 1.
    if (pieces.size() < 3 || leadingDecimal(pieces[1]) != 1)
        return result;
    if (pieces[2] == "items") {
        if (pieces.size() == 3) {
            result.form = Form::Songs;
        } else if (pieces.size() == 4) {
            result.form = Form::Song;
            // "/databases/1/items/1234.mp3" gives Song 1234; five or more pieces under items stay
            // Invalid.
            result.id = leadingDecimal(pieces[3]); // "1234.mp3" names song 1234
        }
    } else if (pieces[2] == "containers") {
        if (pieces.size() == 3) {
            result.form = Form::Containers;
        } else if (pieces.size() == 5 && pieces[4] == "items") {
            result.form = Form::ContainerItems;
            result.id = leadingDecimal(pieces[3]);
        }
    }
    return result;
}
