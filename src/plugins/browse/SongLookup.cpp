/*
 * Turns what the player hands back into song data. A song address is parsed into host, port,
 * database and item id, then matched to a share's song. A title-format tag is answered from the
 * song's fields, and playlists.xml is scanned for filename and title attributes. The parsers work
 * on string_view and consume text from the front with startsWith and takeNumber, so each step sees
 * only what the previous step left.
 */
#include "plugins/browse/SongLookup.h"

#include <charconv>
#include <strings.h>

#include "plugins/browse/SongText.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Reads a decimal number at the front of text; false when there is none.
bool takeNumber(std::string_view& text, uint32_t& value)
{
    // from_chars accepts no sign or spaces and reports overflow as an error, so "99999999999"
    // fails. Example: "3689/databases" gives 3689 and leaves "/databases".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

bool parseDotted(std::string_view host, std::array<uint8_t, 4>& address)
{
    for (int i = 0; i < 4; ++i) {
        uint32_t part = 0;
        if (!takeNumber(host, part) || part > 255)
            return false;
        address[i] = static_cast<uint8_t>(part);
        if (i < 3) {
            if (!startsWith(host, "."))
                return false;
            host.remove_prefix(1);
        }
    }
    return host.empty() && address[3] != 0;
}

bool equalFolded(std::string_view a, std::string_view b)
{
    // strncasecmp is given the shared length, so neither view needs to end in a zero.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A song with a mapped local path reports that path. Otherwise the play address is built from its
// share's host, port and address. song.share must be non-null, which plainTag checks before
// calling.
std::string filename(const DaapSong& song)
{
    if (!song.mappedPath.empty())
        return song.mappedPath;
    const ShareSongs& share = *song.share;
    std::string address = playAddress({share.host, share.port, share.address, 0}, song.database, song.id,
                                      song.extension);
    return address;
}

std::string number(unsigned value)
{
    return std::to_string(value);
}

std::string plainTag(const DaapSong& song, std::string_view tag)
{
    // Tag names compare case-insensitively, and several aliases can name one field.
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (equalFolded(tag, name))
                return true;
        return false;
    };
    if (is({"artist"}))
        return song.artist;
    // An empty composer falls back to the artist.
    if (is({"comp", "composer"}))
        return song.composer.empty() ? song.artist : song.composer;
    if (is({"title"}))
        return song.name;
    if (is({"album"}))
        return song.album;
    if (is({"comment"}))
        return song.comment;
    if (is({"genre"}))
        return song.genre;
    if (is({"ext"}))
        return song.format;
    if (is({"group", "grouping"}))
        return song.grouping;
    if (is({"host"}))
        return song.share ? song.share->host : std::string();
    if (is({"filename"}))
        return song.share ? filename(song) : song.mappedPath;
    // Numbers are given in decimal even when they are 0. Only compilation gives empty text for 0.
    if (is({"track", "tracknumber", "trackno"}))
        return number(song.trackNumber);
    if (is({"tracks"}))
        return number(song.trackCount);
    if (is({"disc"}))
        return number(song.discNumber);
    if (is({"discs"}))
        return number(song.discCount);
    if (is({"year"}))
        return number(song.year);
    if (is({"cpil", "compilation"}))
        return song.compilation ? number(song.compilation) : std::string();
    return {};
}

// A single pass over five named entities: "Rock &amp; Roll" becomes "Rock & Roll" and "&amp;lt;"
// becomes "&lt;". Other forms such as "&#39;" stay as they are.
std::string replaceEntities(std::string_view text)
{
    static const std::pair<std::string_view, char> entities[] = {
        {"&apos;", '\''}, {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string plain;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : entities)
            if (text.substr(i, entity.size()) == entity) {
                plain += character;
                i += entity.size();
                replaced = true;
                break;
            }
        if (!replaced)
            plain += text[i++];
    }
    return plain;
}

// The value of name="..." (quotes optional) at or after from; npos when absent.
size_t attribute(std::string_view text, std::string_view name, size_t from, std::string_view& value)
{
    // Finds the first "name=" at or after from. A quoted value ends at the next quote, and the
    // returned index is that quote. An unquoted value ends at whitespace, '/' or '>'. With no end
    // found, the value runs to the end of the text. Example: filename="Mix.m3u8" gives Mix.m3u8.
    std::string key = std::string(name) + "=";
    size_t at = text.find(key, from);
    if (at == std::string_view::npos)
        return at;
    size_t start = at + key.size();
    size_t end;
    if (start < text.size() && text[start] == '"') {
        ++start;
        end = text.find('"', start);
    } else {
        end = text.find_first_of(" \t\r\n/>", start);
    }
    if (end == std::string_view::npos)
        end = text.size();
    value = text.substr(start, end - start);
    return end;
}

} // namespace

DaapSong* findSongByAddress(const std::vector<ShareSongs*>& shares, std::string_view address)
{
    // Both schemes are seven characters long, so one remove_prefix serves either.
    if (!startsWith(address, "http://") && !startsWith(address, "daap://"))
        return nullptr;
    address.remove_prefix(7);
    size_t hostEnd = address.find_first_of(":/");
    if (hostEnd == std::string_view::npos)
        return nullptr;
    std::string_view host = address.substr(0, hostEnd);
    address.remove_prefix(hostEnd);
    uint32_t port = 0;
    if (startsWith(address, ":")) {
        address.remove_prefix(1);
        if (!takeNumber(address, port) || port > 65535)
            return nullptr;
    }
    std::array<uint8_t, 4> dotted{};
    bool isDotted = parseDotted(host, dotted);
    ShareSongs* share = nullptr;
    for (ShareSongs* candidate : shares)
        if ((isDotted && candidate->address == dotted && candidate->port == port) || candidate->host == host) {
            share = candidate;
            break;
        }
    uint32_t database = 0, id = 0;
    if (!share || !startsWith(address, "/databases/"))
        return nullptr;
    address.remove_prefix(11);
    // Only database 1 is accepted. Item id 0 and an id with no '.' anywhere after it are rejected.
    if (!takeNumber(address, database) || database != 1 || !startsWith(address, "/items/"))
        return nullptr;
    address.remove_prefix(7);
    if (!takeNumber(address, id) || id == 0 || address.find('.') == std::string_view::npos)
        return nullptr;
    return share->FindSong(id);
}

std::string tagValue(const DaapSong& song, std::string_view tag)
{
    std::string value;
    size_t open = tag.find('(');
    // A tag of the form function(arguments) is a call. cmp(genre,Jazz) yields the genre only when
    // it equals "Jazz", ignoring case. sf(title) passes the title through safeFileName. Any other
    // function gives empty text.
    if (open != std::string_view::npos && !tag.empty() && tag.back() == ')') {
        std::string_view function = tag.substr(0, open);
        std::string_view arguments = tag.substr(open + 1, tag.size() - open - 2);
        if (equalFolded(function, "cmp")) {
            size_t comma = arguments.find(',');
            if (comma != std::string_view::npos) {
                std::string candidate = plainTag(song, arguments.substr(0, comma));
                if (equalFolded(candidate, arguments.substr(comma + 1)))
                    value = candidate;
            }
        } else if (equalFolded(function, "sf")) {
            value = safeFileName(plainTag(song, arguments));
        }
    } else {
        value = plainTag(song, tag);
    }
    // Cut to kTagValueBuffer - 1 bytes so the value and its ending zero fit the player's buffers.
    if (value.size() >= kTagValueBuffer)
        value.resize(kTagValueBuffer - 1);
    return value;
}

std::vector<PlayerPlaylist> parsePlaylistsXml(std::string_view text, std::string_view iniDirectory)
{
    std::vector<PlayerPlaylist> playlists;
    std::string_view file, title;
    // Each filename attribute is paired with the next title after it, and a filename with no title
    // after it ends the scan. Scanning resumes after that title, so entries come out in file
    // order.
    for (size_t at = 0; (at = attribute(text, "filename", at, file)) != std::string_view::npos;) {
        size_t titleEnd = attribute(text, "title", at, title);
        if (titleEnd == std::string_view::npos)
            break;
        PlayerPlaylist playlist;
        playlist.title = replaceEntities(title);
        playlist.fileName = std::string(file);
        // A name without a backslash is taken as relative to the media library folder.
        if (playlist.fileName.find('\\') == std::string::npos)
            playlist.fileName = std::string(iniDirectory) + "\\plugins\\ml\\" + playlist.fileName;
        playlists.push_back(std::move(playlist));
        at = titleEnd;
    }
    return playlists;
}
