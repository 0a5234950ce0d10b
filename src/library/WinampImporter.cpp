/*
 * Imports a Winamp library from its plug-in folder. An export file lists every track path, and
 * when playlists are wanted, playlists.xml names one M3U8 file per playlist in that folder. Before
 * each file is read, its modification time is added to _latestStates; ImportSucceeded promotes
 * that list to _confirmedStates, which HasChangesSinceLastSuccessfulImport compares against.
 * WinampImportContext gives each distinct normalized path a single id, fills the track map,
 * appends ids to playlists, counts entries on a GrowingPacer and polls the owner for shutdown.
 */
#include "library/WinampImporter.h"

#include <cctype>
#include <fstream>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include "foundation/TpnLog.h"
#include "library/FileDatabase.h"
#include "library/LexicalPath.h"
#include "library/SaxParser.h"
#include "library/TemporaryFileCopy.h"

namespace {

// The pacer's share rises after 128, 256, 512, 1024 and 2048 entries. Every accepted entry counts,
// repeats included.
constexpr std::array<uint32_t, 5> kEntryThresholds = {128, 256, 512, 1024, 2048};

std::string utf8(const XMLCh* text)
{
    std::string converted;
    // A null text gives an empty string, and so does a failed conversion, because ParserTextToUtf8
    // clears its output.
    if (text && !ParserTextToUtf8(text, std::char_traits<char16_t>::length(text), converted))
        TPN_LOG(TPN_ERROR, "ITunesPlaylistsScanner: string conversion failed");
    return converted;
}

// Reads the "title" and "filename" attributes of every <playlist>.
class WinampPlaylistsHandler : public xercesc::DefaultHandler {
public:
    explicit WinampPlaylistsHandler(std::vector<std::pair<std::string, std::string>>& playlists)
        : _playlists(playlists)
    {
    }

    void startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override
    {
        // Namespaces are off, so the local name may be empty; the qualified name is used then.
        const std::string name = utf8(localname && *localname ? localname : qname);
        // Every start tag pushes a name, so the pop in endElement stays paired with it.
        _names.push_back(name);
        // The root's attributes are never read.
        if (name == "playlists")
            return;
        // Attributes are held until the next end tag, which uses them and then clears them.
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const XMLCh* local = attributes.getLocalName(i);
            const std::string attribute = utf8(local && *local ? local : attributes.getQName(i));
            if (attribute == "filename")
                _fileName = value(attributes.getValue(i));
            else if (attribute == "title")
                _title = value(attributes.getValue(i));
        }
    }

    // The end tag's own name is not read; the top of _names stands for the element being closed.
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        // A playlist without a title is left out.
        if (!_names.empty() && _names.back() == "playlist" && !_title.empty())
            _playlists.emplace_back(_title, _fileName);
        // Cleared at every end tag so that one playlist's attributes never carry over to the next.
        _title.clear();
        _fileName.clear();
        if (!_names.empty())
            _names.pop_back();
    }

    // A warning is only logged, and parsing continues.
    void warning(const xercesc::SAXParseException& exception) override
    {
        const SaxPosition at = DescribeParseException(exception);
        TPN_LOG(TPN_ERROR, "WinampLibraryHandler::error(): parse exception: warning at line %d column %d", at.line,
                at.column);
    }
    void error(const xercesc::SAXParseException& exception) override
    {
        const SaxPosition at = DescribeParseException(exception);
        TPN_LOG(TPN_ERROR, "WinampLibraryHandler::error(): parse exception: error at line %d column %d", at.line,
                at.column);
        // Rethrowing stops the parse. ParseWithSax catches it in its catch-all and returns false.
        throw exception;
    }
    void fatalError(const xercesc::SAXParseException& exception) override
    {
        const SaxPosition at = DescribeParseException(exception);
        TPN_LOG(TPN_ERROR, "WinampLibraryHandler::error(): parse exception: fatal error at line %d column %d", at.line,
                at.column);
        throw exception;
    }

private:
    // Caps the value at kMaxValueBytes; only the first cut per handler is logged.
    std::string value(const XMLCh* text)
    {
        std::string converted = utf8(text);
        if (CutToValueLimit(converted))
            LogValueCut("WinampLibraryHandler", _cutLogged);
        return converted;
    }

    std::vector<std::pair<std::string, std::string>>& _playlists;
    std::vector<std::string> _names;
    std::string _title;
    std::string _fileName;
    bool _cutLogged = false;
};

// A playlist's file lies in the plug-in folder itself: a name that is empty,
// "." or "..", holds a separator or a NUL, or starts with a drive letter
// would name a file elsewhere.
bool IsPlainFileName(const std::string& name)
{
    // "C:list.m3u8" counts as drive form. The cast to unsigned char keeps isalpha defined for
    // bytes above 127.
    const bool driveForm = name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
    // The NUL has to be in the set by explicit length, because a plain literal would end at it.
    return !name.empty() && name != "." && name != ".." && !driveForm &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The folder part of a native path, with its final separator.
std::string folderOf(const std::string& path)
{
    // "/m/winamp/list.txt" gives "/m/winamp/"; a path with no '/' gives "/".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

// Appends name to a copy of folder as one component.
TpnFilePath inFolder(const TpnFilePath& folder, const std::string& name)
{
    TpnFilePath path = folder;
    path.AppendComponent(TpnFilePath::FromNative(name));
    return path;
}

} // namespace

// Ids start one past the track map's size. The map must be empty, so the first path gets id 1.
WinampImportContext::WinampImportContext(bool importPlaylists, const FileDatabase* owner, PacerClock& clock,
                                         TrackLocations& tracks, PlaylistTracks& playlists)
    : _importPlaylists(importPlaylists),
      _owner(owner),
      _nextId(static_cast<uint32_t>(tracks.size()) + 1),
      _files(tracks),
      _playlists(playlists),
      _pacer(clock, kEntryThresholds)
{
    TPN_ASSERT(_files.size() == 0 && _playlists.size() == 0);
}

bool WinampImportContext::MustShutdown() const
{
    // Without an owner, shutdown is never requested.
    return _owner && _owner->MustShutdown();
}

void WinampImportContext::DropEntry(const std::string& line)
{
    // Dropped entries are only counted here, so LogDroppedEntries can give one warning for all of
    // them.
    ++_droppedEntries;
    TPN_LOG(TPN_DEBUG, "WinampImporter: entry <%s> names no file", line.c_str());
}

void WinampImportContext::LogDroppedEntries() const
{
    if (_droppedEntries > 0)
        TPN_LOG(TPN_WARNING, "WinampImporter: %d entries dropped: a NUL in the path, or a path above the root",
                _droppedEntries);
}

void WinampImportContext::AddEntry(const std::string& playlistName, const std::string& path)
{
    _pacer.Count();
    // A path already seen keeps its first id. For example, a track that got id 5 from the export
    // adds 5 to a playlist and makes no new track.
    auto [known, added] = _ids.emplace(path, _nextId);
    if (added) {
        _files[_nextId] = path;
        ++_nextId;
    }
    // The export is imported with an empty name, so its entries fill only the track map.
    if (_importPlaylists && !playlistName.empty())
        _playlists[playlistName].push_back(known->second);
}

bool ImportM3U8File(const TpnFilePath& path, WinampImportContext& context, const std::string& playlistName)
{
    // The file is read through a copy; if the copy fails, this file fails.
    TemporaryFileCopy copy(path);
    if (!copy.IsCopied())
        return false;
    std::ifstream input(copy.Path().ToNative(), std::ios::binary);
    if (!input) {
        TPN_LOG(TPN_ERROR, "WinampPlaylistImporter::ImportM3U8File(): failed to open playlist file <%s>",
                path.ToNative().c_str());
        return false;
    }
    // A relative entry names a file beside the list file, wherever the peer runs.
    const std::string folder = folderOf(path.ToNative());
    std::string line;
    std::string normalized;
    // The header: the number of files in the export, "#EXTM3U" in a playlist.
    std::getline(input, line);
    while (std::getline(input, line)) {
        // Strips the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Empty lines and '#' lines are skipped without being counted as dropped.
        if (!line.empty() && line[0] != '#') {
            // A relative line such as "a/b.mp3" in "/m/w/" becomes "/m/w/a/b.mp3" before it is
            // normalized. A line that holds a NUL, or that the normalizer refuses, is dropped.
            if (line.find('\0') == std::string::npos &&
                NormalizeAbsolutePath(line[0] == '/' ? line : folder + line, normalized))
                context.AddEntry(playlistName, normalized);
            else
                context.DropEntry(line);
        }
        // Checked after every line, so a large file can be left partway through.
        if (context.MustShutdown())
            return false;
    }
    return true;
}

WinampImporter::WinampImporter(bool importPlaylists, const FileDatabase* owner, const TpnFilePath& pluginFolder)
    : _importPlaylists(importPlaylists), _owner(owner), _pluginFolder(pluginFolder)
{
}

// The time is taken before the file is read, so a rewrite during the import shows as newer on the
// next check.
bool WinampImporter::recordState(const TpnFilePath& path)
{
    int64_t modified = 0;
    if (!FileModificationTime(path.ToNative(), modified)) {
        TPN_LOG(TPN_ERROR, "WinampImporter::Import() erro calling stat() on file <%s>", path.ToNative().c_str());
        return false;
    }
    _latestStates.push_back({path.ToNative(), modified});
    return true;
}

bool WinampImporter::ReadPlaylistIndex(const TpnFilePath& path,
                                       std::vector<std::pair<std::string, std::string>>& playlists)
{
    WinampPlaylistsHandler handler(playlists);
    // The index is parsed in place, not through a copy.
    return ParseWithSax(
        [&path] { return std::make_unique<xercesc::LocalFileInputSource>(path.ToU16String().c_str()); }, handler,
        "WinampParser");
}

bool WinampImporter::Import(TrackLocations& files, PlaylistTracks& playlists)
{
    TPN_ASSERT(playlists.empty());
    TPN_ASSERT(files.empty());
    // States from an earlier import are dropped before anything is read.
    _latestStates.clear();
    WinampImportContext context(_importPlaylists, _owner, *_clock, files, playlists);
    const TpnFilePath exportFile = inFolder(_pluginFolder, "VidirudoVodedOrududeRizere.txt");
    if (!recordState(exportFile))
        return false;
    // An empty playlist name means these entries only become tracks.
    if (!ImportM3U8File(exportFile, context, "")) {
        TPN_LOG(TPN_ERROR, "WinampImporter::Import() failed in importing library file");
        // With the states emptied, a later ImportSucceeded confirms nothing, and change checks
        // keep answering true.
        _latestStates.clear();
        return false;
    }
    // Without playlists, only the export file's time is tracked.
    if (!_importPlaylists)
        return true;
    const TpnFilePath index = inFolder(_pluginFolder, "playlists.xml");
    std::vector<std::pair<std::string, std::string>> playlistFiles;
    if (!recordState(index)) {
        _latestStates.clear();
        return false;
    }
    if (!ReadPlaylistIndex(index, playlistFiles)) {
        TPN_LOG(TPN_ERROR, "WinampImporter::Import(): failed");
        _latestStates.clear();
        return false;
    }
    for (const auto& [title, fileName] : playlistFiles) {
        if (context.MustShutdown())
            break;
        // A refused name never reaches inFolder, so no path outside the plug-in folder is built.
        if (!IsPlainFileName(fileName)) {
            TPN_LOG(TPN_ERROR, "WinampImporter::Import(): playlist <%s> skipped: its file name <%s> leaves the folder",
                    title.c_str(), fileName.c_str());
            continue;
        }
        const TpnFilePath file = inFolder(_pluginFolder, fileName);
        // A playlist file that cannot be read is skipped alone: the others
        // are still imported.
        if (!recordState(file))
            continue;
        (void)ImportM3U8File(file, context, title);
    }
    // One warning covers every dropped entry from all files.
    context.LogDroppedEntries();
    return true;
}

bool WinampImporter::HasChangesSinceLastSuccessfulImport()
{
    // Until an import has been confirmed, the library always counts as changed.
    if (_confirmedStates.empty())
        return true;
    for (const FileState& state : _confirmedStates) {
        int64_t modified = 0;
        if (!FileModificationTime(state.path, modified)) {
            TPN_LOG(TPN_ERROR, "WinampImporter::HasChangesSinceLastSuccessfulImport() erro calling stat() on file <%s>",
                    state.path.c_str());
            // A file that can no longer be stat-ed counts as changed.
            return true;
        }
        // Only a newer time counts. A file whose time went back, say from 200 to 150, is treated
        // as unchanged.
        if (modified > state.modified)
            return true;
    }
    return false;
}

void WinampImporter::ImportSucceeded()
{
    // Meant to follow an Import that returned true; after a failed one, the latest list is empty.
    _confirmedStates = _latestStates;
}
