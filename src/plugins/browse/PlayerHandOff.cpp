// What the plug-in gives the player besides the views: titles of share
// songs (the title hook), and the send-to entries "Map into" that write a
// player playlist with remote songs replaced by local copies found with the
// configured map patterns. Window thread only.
#include "plugins/browse/PlayerHandOff.h"

#include <cstring>
#include <cwchar>
#include <strings.h>

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/SongLookup.h"

namespace browse {
namespace {

// Playlist titles and file names are kept to this many characters.
constexpr size_t kPlaylistText = 64;

void log(const std::string& line)
{
    browseLog().Line(line);
}

// A null pointer gives an empty string, so callers need not test the pointers they pass.
std::u16string fromWide(const WCHAR* text)
{
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// Collects the song model of each listed share for findSongByAddress. The pointers live only as
// long as their shares, so callers use them under the model's lock.
std::vector<ShareSongs*> shareModels()
{
    std::vector<ShareSongs*> models;
    for (Share* share : state().shares)
        models.push_back(&share->songs);
    return models;
}

// Asks the library for each of its count playlists by index. An index whose query returns 0 is
// logged and skipped, so the result can be shorter than count.
std::vector<ImportedPlaylist> playlistsOfLibrary(int32_t count)
{
    std::vector<ImportedPlaylist> found;
    for (int32_t index = 0; index < count; ++index) {
        player::PlaylistInfo info{};
        info.size = sizeof info;
        info.index = index;
        if (libraryMessage(&info, player::kPlaylistInfo) == 0) {
            log("Retreival of playlist #" + std::to_string(index) + " failed");
            continue;
        }
        // Zeroing the last character keeps text that fills all kPlaylistText slots terminated.
        info.title[kPlaylistText - 1] = 0;
        info.filename[kPlaylistText - 1] = 0;
        // The title stays UTF-16 for the send-to label. The file name is converted to the system
        // code page for CreateFileA in mapInto.
        found.push_back({fromWide(info.title), narrow(fromWide(info.filename), CP_ACP), {}});
    }
    log(" There are " + std::to_string(found.size()) + " playlists defined");
    return found;
}

// Used when the library reports no playlists. It reads playlists.xml whole as UTF-16 and hands the
// text, in the system code page, to parsePlaylistsXml. A missing or unreadable file gives an empty
// list.
std::vector<ImportedPlaylist> playlistsOfFile()
{
    const std::string path = state().iniDirectory + "\\plugins\\ml\\playlists.xml";
    log(" scanning for playlists in " + path);
    std::vector<ImportedPlaylist> found;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return found;
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    // The bytes are taken as UTF-16 code units two at a time, so an odd last byte is dropped. A
    // leading byte-order mark is removed before parsing.
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    if (!wide.empty() && wide[0] == 0xFEFF)
        wide.erase(0, 1);
    for (const PlayerPlaylist& playlist : parsePlaylistsXml(narrow(wide, CP_ACP), state().iniDirectory))
        found.push_back({widen(playlist.title, CP_ACP), playlist.fileName, {}});
    return found;
}

// Tag callback for the player's title formatting; context is the DaapSong being formatted. It
// returns a fresh zeroed buffer of kTagValueBuffer characters, which releaseTag frees, or null for
// an empty value. Conversion stops one short of the buffer, so the last character stays zero. Any
// exception ends in null instead of leaving the callback.
WCHAR* __cdecl formatTag(const WCHAR* tag, void* context)
{
    try {
        const std::string value = tagValue(*static_cast<DaapSong*>(context), narrow(fromWide(tag), CP_UTF8));
        if (value.empty())
            return nullptr;
        auto* copy = new WCHAR[kTagValueBuffer]();
        (void)MultiByteToWideChar(CP_UTF8, 0, value.c_str(), -1, copy, static_cast<int>(kTagValueBuffer) - 1);
        return copy;
    } catch (...) {
        return nullptr;
    }
}

void __cdecl releaseTag(WCHAR* value)
{
    delete[] value;
}

// The first pattern that formats to an existing file; empty when none does.
std::string mappedPath(DaapSong& song)
{
    // Patterns are tried in configured order. The player formats each one through a title-format
    // message, with formatTag supplying this song's tags. The result is then checked on disk, and
    // the first existing path is returned as UTF-8.
    for (const std::string& pattern : state().maps) {
        const std::u16string widePattern = widen(pattern, CP_ACP);
        std::u16string out(kTagValueBuffer, u'\0');
        player::TitleFormat format{reinterpret_cast<const WCHAR*>(widePattern.c_str()), &song,
                                   reinterpret_cast<WCHAR*>(out.data()), static_cast<int32_t>(kTagValueBuffer),
                                   formatTag, releaseTag};
        (void)SendMessageW(pluginRecord().mainWindow, player::kPlayerMessage, reinterpret_cast<WPARAM>(&format),
                           player::kFormatTitle);
        // Zeroing the last slot keeps the result terminated even when the player filled the buffer
        // to the end.
        out.back() = u'\0';
        const std::u16string result(out.c_str());
        // An empty result or the player's syntax-error text means the pattern gave no path, so the
        // next pattern is tried.
        if (result.empty() || result == reinterpret_cast<const char16_t*>(player::kFormatSyntaxError))
            continue;
        if (GetFileAttributesW(reinterpret_cast<const WCHAR*>(result.c_str())) != INVALID_FILE_ATTRIBUTES)
            return narrow(result, CP_UTF8);
    }
    return {};
}

// Appends CRLF to the text. A failed or short write is not reported.
void writeLine(HANDLE file, const std::string& text)
{
    const std::string line = text + "\r\n";
    DWORD written = 0;
    (void)WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// One name: the song's local copy, or the name itself.
void mapName(HANDLE file, const std::string& name)
{
    log(" finding song " + name);
    // The lock covers both the lookup and the cache in song->mappedPath. A song already mapped is
    // not formatted again, so a name repeated across playlists is formatted once.
    std::lock_guard guard(state().model.Lock());
    DaapSong* song = findSongByAddress(shareModels(), name);
    // A name that is not a share song, such as a local path, is written unchanged. So is a song
    // that none of the patterns maps.
    if (!song) {
        log("could not find " + name);
        writeLine(file, name);
        return;
    }
    log(" found " + song->name + " by " + song->artist);
    if (song->mappedPath.empty())
        song->mappedPath = mappedPath(*song);
    if (song->mappedPath.empty()) {
        log("could not map " + name);
        writeLine(file, name);
        return;
    }
    writeLine(file, toCodePage(song->mappedPath));
}

bool isPlaylistFile(const std::string& name)
{
    // Case-insensitive suffix test: "Mix.M3U" matches, "mix.m3u8" does not.
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".m3u") == 0;
}

// Each line of the playlist file is mapped into out. A CR before LF is dropped, and blank lines
// and lines starting with '#' are skipped. A file that cannot be opened maps nothing. Lines go to
// mapName as they are, so a playlist named inside this one is written as a name, not opened.
void mapPlaylistFile(HANDLE out, const std::string& name)
{
    log("mapping playlist " + name);
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string text;
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
            text.append(buffer, read);
        CloseHandle(file);
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            mapName(out, line);
    }
    log("finished " + name);
}

} // namespace

// Rebuilds plugin.imported on each call and adds one entry per playlist; nothing is offered
// without map patterns. Each entry's value is the address of its ImportedPlaylist, which mapInto
// compares against the same vector. So imported must not be rebuilt or resized between building
// the menu and the choice.
INT_PTR buildSendTo(INT_PTR context)
{
    PluginState& plugin = state();
    if (plugin.maps.empty())
        return 0;
    const auto count = static_cast<int32_t>(libraryMessage(static_cast<WPARAM>(0), player::kPlaylistCount));
    // The library's own list is used when it has any playlists; otherwise playlists.xml is read.
    plugin.imported = count > 0 ? playlistsOfLibrary(count) : playlistsOfFile();
    for (ImportedPlaylist& playlist : plugin.imported) {
        // The label is kept in the vector element rather than in a temporary, so the text the
        // entry points at outlives this call.
        playlist.label = u"Map into: " + playlist.title + u" (enqueue)";
        player::SendToEntry entry{reinterpret_cast<const WCHAR*>(playlist.label.c_str()), context,
                                  reinterpret_cast<INT_PTR>(&playlist)};
        (void)libraryMessage(&entry, player::kAddSendTo);
    }
    return 0;
}

// names is a run of zero-terminated names that ends with an empty one. chosen must be one of the
// addresses handed out by buildSendTo; any other value gives 0. Once chosen matches, 1 is returned
// even when the playlist file cannot be opened.
INT_PTR mapInto(const char* names, INT_PTR chosen)
{
    PluginState& plugin = state();
    const ImportedPlaylist* target = nullptr;
    for (const ImportedPlaylist& playlist : plugin.imported)
        if (reinterpret_cast<INT_PTR>(&playlist) == chosen)
            target = &playlist;
    if (!target || !names)
        return 0;
    log("Filenames to map");
    log(" dest = " + target->fileName);
    // The file is opened for appending and created if missing, so mapped lines go after whatever
    // the playlist already holds.
    HANDLE out = CreateFileA(target->fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return 1;
    // Example: "a.mp3\0b.m3u\0\0" maps a.mp3, then every entry of b.m3u.
    for (const char* name = names; *name; name += std::strlen(name) + 1) {
        if (isPlaylistFile(name))
            mapPlaylistFile(out, name);
        else
            mapName(out, name);
    }
    CloseHandle(out);
    return 1;
}

// Rewrites the title only for a share song's address, as "artist - title", converted from UTF-8
// into the player's buffer. It also sets the length in whole seconds: 215,400 ms gives 215.
// Returns 0 for an incomplete hook or an address that is no share song.
INT_PTR titleHook(player::TitleHook* hook)
{
    if (!hook || !hook->filename || !hook->title || hook->titleLength <= 0)
        return 0;
    // When the title text equals the file name, the hook declines. It goes on only for a title
    // that differs from the file name.
    if (std::u16string(reinterpret_cast<const char16_t*>(hook->title)) == fromWide(hook->filename))
        return 0;
    const std::string address = narrow(fromWide(hook->filename), CP_UTF8);
    std::lock_guard guard(state().model.Lock());
    const DaapSong* song = findSongByAddress(shareModels(), address);
    if (!song)
        return 0;
    const std::string title = song->artist + " - " + song->name;
    // MultiByteToWideChar returns 0 when the title does not fit in titleLength. The last slot is
    // then zeroed so the text still ends.
    const int written = MultiByteToWideChar(CP_UTF8, 0, title.c_str(), -1, hook->title, hook->titleLength);
    if (written == 0)
        hook->title[hook->titleLength - 1] = 0;
    hook->length = static_cast<int32_t>(song->time / 1000);
    return 1;
}

} // namespace browse
