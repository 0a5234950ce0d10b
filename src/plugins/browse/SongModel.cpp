/*
 * Keeps each share's songs and playlists in step with the DAAP client's events, and serves the
 * song lists the views show. ApplyEvent changes the model under its lock and returns a ModelChange
 * telling the caller whether a playlist was added or removed, so tree items can be handled after
 * the lock is released. Songs are owned by their share's list. Playlists, views and allSongsView
 * hold plain pointers, which a song deletion clears before the song is freed. filterSongs,
 * SortOrder and cellText work on such pointer lists for display, and toUtf16 turns their UTF-8
 * text into UTF-16.
 */
#include "plugins/browse/SongModel.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <strings.h>

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/SongText.h"

namespace {

// Client records may carry null strings; these become empty strings.
std::string text(const char* value)
{
    return value ? value : "";
}

// The new song points back to its share and belongs to the caller until it is appended to the
// share. Its extension starts as the format text.
std::unique_ptr<DaapSong> makeSong(ShareSongs& share, uint32_t database, const DaapSongRecord& record)
{
    auto song = std::make_unique<DaapSong>();
    song->share = &share;
    song->id = record.id;
    song->database = database;
    song->name = text(record.name);
    song->album = text(record.album);
    song->artist = text(record.artist);
    song->bitRate = record.bitRate;
    song->beatsPerMinute = record.beatsPerMinute;
    song->comment = text(record.comment);
    song->compilation = record.compilation;
    song->composer = text(record.composer);
    song->grouping = text(record.grouping);
    song->dateAdded = record.dateAdded;
    song->dateModified = record.dateModified;
    song->discCount = record.discCount;
    song->discNumber = record.discNumber;
    song->disabled = record.disabled;
    song->equaliserPreset = text(record.equaliserPreset);
    song->format = text(record.format);
    song->extension = song->format;
    song->genre = text(record.genre);
    song->description = text(record.description);
    song->relativeVolume = record.relativeVolume;
    song->sampleRate = record.sampleRate;
    // A song reported without a size takes its stop time.
    song->size = record.size ? record.size : record.stopTime;
    song->startTime = record.startTime;
    song->stopTime = record.stopTime;
    song->time = record.time;
    song->trackCount = record.trackCount;
    song->trackNumber = record.trackNumber;
    song->userRating = record.userRating;
    song->year = record.year;
    song->dataKind = record.dataKind;
    song->dataUrl = text(record.dataUrl);
    song->normVolume = record.normVolume;
    return song;
}

// Walks from the end so RemoveAt never shifts an unchecked entry into an index already passed.
// Every copy of the pointer is removed.
void removePointer(GrowableArray<DaapSong*>& array, const DaapSong* song)
{
    for (size_t i = array.Size(); i-- > 0;)
        if (array[i] == song)
            array.RemoveAt(i);
}

// Byte-wise case-folded substring test: "beat" is found in "The Beatles".
bool containsFolded(std::string_view haystack, std::string_view word)
{
    auto found = std::search(haystack.begin(), haystack.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != haystack.end();
}

// The strcasecmp result is reduced to -1, 0 or 1.
int compareFolded(const std::string& a, const std::string& b)
{
    int result = strcasecmp(a.c_str(), b.c_str());
    return (result > 0) - (result < 0);
}

template <typename T>
int compareValues(T a, T b)
{
    return (a > b) - (a < b);
}

} // namespace

DaapSong* ShareSongs::FindSong(uint32_t id) const
{
    for (const auto& song : songs)
        if (song->id == id)
            return song.get();
    return nullptr;
}

DaapPlaylist* ShareSongs::FindPlaylist(uint32_t id) const
{
    for (const auto& playlist : playlists)
        if (playlist->id == id)
            return playlist.get();
    return nullptr;
}

ModelChange SongModel::ApplyEvent(ShareSongs& share, uint32_t clientRevision, uint32_t database, uint32_t playlist,
                                  int event, const void* data)
{
    // The whole event, including the change it returns, is worked out under _lock.
    std::lock_guard guard(_lock);
    // Records the client's revision in the share and reports Updated.
    auto update = [&] {
        browseLog().Line(" === daap_update === ");
        share.revision = clientRevision;
        return ModelChange{ModelChange::Updated, 0, 0};
    };
    switch (event) {
    case 0:
        // Event 0 reports Updated only when the client's revision differs from the share's.
        return clientRevision != share.revision ? update() : ModelChange{};
    case kDaapCount: {
        // A count goes to the named playlist, ignored when that playlist is unknown. With no
        // playlist but a database, it goes to the share. With neither, it signals a revision
        // change.
        uint32_t count = *static_cast<const uint32_t*>(data);
        if (playlist) {
            if (DaapPlaylist* found = share.FindPlaylist(playlist)) {
                found->songCount = count;
                browseLog().Line(" playlist " + found->name + " songs available " + std::to_string(count));
            }
        } else if (database > 0) {
            share.songCount = count;
            browseLog().Line(" server " + share.name + " songs available " + std::to_string(count));
        } else if (clientRevision != share.revision) {
            return update();
        } else {
            browseLog().Line(" invalid call to daap_callback, 2");
        }
        return {};
    }
    case kDaapDatabase:
        browseLog().Line(" skipping DB processing ");
        return {};
    case kDaapPlaylist: {
        auto* record = static_cast<const DaapPlaylistRecord*>(data);
        std::string name = text(record->name);
        // The playlist named "Library" is not listed, and an id already present is not added
        // twice. So only a new playlist returns PlaylistAdded.
        if (name == "Library" || share.FindPlaylist(record->id))
            return {};
        auto added = std::make_unique<DaapPlaylist>();
        added->id = record->id;
        added->database = database;
        added->smart = record->smart != 0;
        added->name = name;
        share.playlists.Append(std::move(added));
        return {ModelChange::PlaylistAdded, record->id, 0};
    }
    case kDaapSong: {
        ++share.changes;
        auto* record = static_cast<const DaapSongRecord*>(data);
        // With a known playlist, the record adds the share's existing song to that list as a
        // pointer, and a song not yet in the share is skipped. Otherwise the record becomes a new
        // song owned by the share.
        if (DaapPlaylist* list = playlist ? share.FindPlaylist(playlist) : nullptr) {
            if (DaapSong* song = share.FindSong(record->id))
                list->songs.Append(song);
        } else {
            share.songs.Append(makeSong(share, database, *record));
        }
        return {};
    }
    case kDaapDeleted: {
        ++share.changes;
        uint32_t id = *static_cast<const uint32_t*>(data);
        // A playlist deletion returns the removed playlist's tree id so the caller can delete its
        // tree item. An unknown id changes nothing.
        if (playlist) {
            for (size_t i = 0; i < share.playlists.Size(); ++i)
                if (share.playlists[i]->id == id) {
                    const intptr_t treeId = share.playlists[i]->treeId;
                    share.playlists.RemoveAt(i);
                    return {ModelChange::PlaylistRemoved, id, treeId};
                }
            return {};
        }
        // The song's pointer is taken out of every playlist, every view and allSongsView before
        // its owning entry is removed, so no list keeps it once it is freed. Only the first song
        // with the id is removed.
        for (size_t i = 0; i < share.songs.Size(); ++i) {
            DaapSong* song = share.songs[i].get();
            if (song->id != id)
                continue;
            for (auto& list : share.playlists) {
                removePointer(list->songs, song);
                removePointer(list->view, song);
            }
            removePointer(share.view, song);
            removePointer(allSongsView, song);
            share.songs.RemoveAt(i);
            break;
        }
        return {};
    }
    default:
        browseLog().Line(" invalid call to daap_callback, " + std::to_string(event));
        return {};
    }
}

// Keeps the songs in which every search word occurs, case-folded, in album, artist, title, genre,
// comment, composer or the year as text; an empty search keeps all. The status line totals whole
// seconds and kilobytes per song: songs of 185,500 ms and 200,900 ms count as 185 + 200 = 385
// seconds.
FilterResult filterSongs(const std::vector<DaapSong*>& songs, std::string_view search)
{
    std::vector<std::string_view> words;
    // Only the first 255 bytes are searched. The text is split on spaces and empty pieces are
    // dropped, so "red  hot" gives two words.
    search = search.substr(0, 255);
    for (size_t start = 0; start < search.size();) {
        size_t end = search.find(' ', start);
        if (end == std::string_view::npos)
            end = search.size();
        if (end > start)
            words.push_back(search.substr(start, end - start));
        start = end + 1;
    }
    FilterResult result;
    uint64_t seconds = 0, kilobytes = 0;
    for (DaapSong* song : songs) {
        // A year of 0 is matched as the text "0".
        std::string year = std::to_string(song->year);
        bool matches = std::all_of(words.begin(), words.end(), [&](std::string_view word) {
            for (const std::string* field :
                 {&song->album, &song->artist, &song->name, &song->genre, &song->comment, &song->composer, &year})
                if (containsFolded(*field, word))
                    return true;
            return false;
        });
        if (!matches)
            continue;
        result.songs.push_back(song);
        seconds += song->time / 1000;
        kilobytes += song->size / 1024;
    }
    result.status = std::to_string(result.songs.size()) + " songs, " + formatLength(seconds) + ", " +
                    formatSize(kilobytes, SizeUnit::KB);
    return result;
}

SortOrder::SortOrder()
{
    // Artist leads, ascending, and the other columns follow in their initial rank.
    Click(SongColumn::Artist);
}

void SortOrder::Click(SongColumn column)
{
    // Clicking the leading column again flips only its direction. Any other column resets every
    // column to ascending and moves to the front of the initial rank. Clicking Year gives Year,
    // Artist, Album, Title, Length, Genre, Track, Added, Disc.
    if (!_order.empty() && _order.front() == column) {
        _descending[static_cast<size_t>(column)] = !_descending[static_cast<size_t>(column)];
        return;
    }
    // The columns by their initial rank.
    _order = {SongColumn::Artist, SongColumn::Album, SongColumn::Title, SongColumn::Length, SongColumn::Genre,
              SongColumn::Track,  SongColumn::Year,  SongColumn::Added, SongColumn::Disc};
    _descending.fill(false);
    _order.erase(std::find(_order.begin(), _order.end(), column));
    _order.insert(_order.begin(), column);
}

int SortOrder::Compare(const DaapSong& a, const DaapSong& b) const
{
    // Columns are compared in order until one of them differs.
    for (size_t position = 0; position < _order.size(); ++position) {
        SongColumn column = _order[position];
        int result = 0;
        // An empty text on either side counts as equal, so the next column decides.
        auto texts = [&](const std::string& x, const std::string& y) {
            return x.empty() || y.empty() ? 0 : compareFolded(x, y);
        };
        switch (column) {
        case SongColumn::Artist:
            result = texts(a.artist, b.artist);
            break;
        case SongColumn::Title:
            result = texts(a.name, b.name);
            break;
        case SongColumn::Genre:
            result = texts(a.genre, b.genre);
            break;
        case SongColumn::Album:
            result = texts(a.album, b.album);
            // Equal albums are ordered by disc, then by track.
            if (result == 0)
                result = compareValues(a.discNumber, b.discNumber);
            if (result == 0)
                result = compareValues(a.trackNumber, b.trackNumber);
            break;
        case SongColumn::Length:
            result = compareValues(a.time, b.time);
            break;
        case SongColumn::Track:
            result = compareValues(a.trackNumber, b.trackNumber);
            break;
        case SongColumn::Year: // newest first
            result = compareValues(b.year, a.year);
            break;
        case SongColumn::Added:
            result = compareValues(b.dateAdded, a.dateAdded);
            break;
        default:
            break; // the disc column has no key of its own
        }
        // A descending column reverses its own result, including the built-in newest-first order
        // of year and date added.
        if (_descending[static_cast<size_t>(column)])
            result = -result;
        if (result != 0)
            return result;
    }
    return 0;
}

bool SortOrder::Before(const DaapSong& a, const DaapSong& b) const
{
    return Compare(a, b) < 0;
}

void SortOrder::Sort(std::vector<DaapSong*>& songs) const
{
    // stable_sort keeps the prior order of songs that compare equal in every column.
    std::stable_sort(songs.begin(), songs.end(), [this](const DaapSong* a, const DaapSong* b) { return Before(*a, *b); });
}

// Decodes UTF-8 by hand. An invalid byte becomes U+FFFD, and decoding resumes at the next byte.
std::u16string toUtf16(std::string_view utf8)
{
    std::u16string wide;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the number of continuation bytes. A lone continuation byte (0x80 to
        // 0xBF) gets none and is invalid.
        size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The mask keeps the lead's payload bits. For 0xC3, 0x3F >> 1 = 0x1F leaves 0x03; with
        // continuation 0xA9 the point becomes 0x03 << 6 | 0x29 = 0xE9, "é".
        uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        bool valid = lead < 0x80 || extra > 0;
        for (size_t k = 1; valid && k <= extra; ++k) {
            // A missing byte or a byte that is not a continuation invalidates the whole sequence.
            if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80)
                valid = false;
            else
                point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (!valid) {
            wide += u'\uFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        // Points above the basic plane become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (point >> 10));
            wide += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            wide += static_cast<char16_t>(point);
        }
    }
    return wide;
}

std::u16string cellText(const std::vector<DaapSong*>& view, size_t row, SongColumn column)
{
    // A row past the end gives empty text.
    if (row >= view.size())
        return {};
    const DaapSong& song = *view[row];
    switch (column) {
    case SongColumn::Artist:
        return toUtf16(song.artist);
    case SongColumn::Title:
        return toUtf16(song.name);
    case SongColumn::Album:
        return toUtf16(song.album);
    case SongColumn::Genre:
        return toUtf16(song.genre);
    case SongColumn::Length:
        return toUtf16(formatLength(song.time / 1000));
    case SongColumn::Track:
        return toUtf16(std::to_string(song.trackNumber));
    case SongColumn::Year:
        // Year 0 and disc 0 are shown blank. A disc shows as number/count, such as "1/2".
        return song.year ? toUtf16(std::to_string(song.year)) : std::u16string();
    case SongColumn::Disc:
        return song.discNumber
                   ? toUtf16(std::to_string(song.discNumber) + "/" + std::to_string(song.discCount))
                   : std::u16string();
    case SongColumn::Added: {
        // dateAdded is read as seconds since the epoch and shown in local time, as the locale's
        // date and then a 12-hour clock. A value of 0 stays blank.
        if (!song.dateAdded)
            return {};
        time_t when = static_cast<time_t>(song.dateAdded);
        tm local{};
        localtime_r(&when, &local);
        std::ostringstream text;
        text << std::put_time(&local, "%x %I:%M %p");
        return toUtf16(text.str());
    }
    default:
        return {};
    }
}
