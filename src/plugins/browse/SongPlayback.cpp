// A double click in a song view: the view's songs handed to the player as
// library items with their play addresses (or local copies), then playback
// started at the chosen song.
#include "plugins/browse/SongViews.h"

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/SongText.h"

namespace browse {
namespace {

// A song with a mapped local path plays from that path. Otherwise the address comes from its
// share's host, port, address and session plus the song's database, id and extension, so the
// song's share pointer must be set.
std::u16string playName(const DaapSong& song)
{
    if (!song.mappedPath.empty())
        return toUtf16(song.mappedPath);
    const ShareSongs& share = *song.share;
    return toUtf16(playAddress({share.host, share.port, share.address, share.session}, song.database, song.id,
                               song.extension));
}

// The pointer aims into the string's own buffer, so it is usable only while that string lives
// unchanged and unmoved.
WCHAR* wide(std::u16string& text)
{
    return reinterpret_cast<WCHAR*>(text.data());
}

LRESULT toPlayer(WPARAM value, LPARAM code)
{
    return SendMessageW(pluginRecord().mainWindow, player::kPlayerMessage, value, code);
}

} // namespace

// Walks the selection starting from -1, so rows come out in ascending order; an empty vector means
// nothing is selected.
std::vector<int> selectedRows(HWND list)
{
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

// The model lock is held while songs are read, since network threads delete them. A row past the
// end of the shown array is skipped, because the array can shrink after the list painted.
ItemRecords::ItemRecords(View& view, const std::vector<int>& rows, bool all)
{
    std::lock_guard guard(state().model.Lock());
    const GrowableArray<DaapSong*>* array = shownSongs(view);
    if (!array)
        return;
    std::vector<const DaapSong*> chosen;
    if (all)
        chosen.assign(array->begin(), array->end());
    else
        for (int row : rows)
            if (row >= 0 && static_cast<size_t>(row) < array->Size())
                chosen.push_back((*array)[static_cast<size_t>(row)]);
    _texts.reserve(chosen.size());
    for (const DaapSong* song : chosen)
        _texts.push_back({playName(*song), toUtf16(song->name), toUtf16(song->album), toUtf16(song->artist),
                          toUtf16(song->comment), toUtf16(song->genre)});
    // Item pointers are taken only after every text sits in _texts, so no later push_back moves a
    // string under them. The items stay usable only while this object lives.
    _items.resize(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        const DaapSong& song = *chosen[i];
        player::LibraryItem& item = _items[i];
        item.filename = wide(_texts[i].filename);
        item.title = wide(_texts[i].title);
        item.album = wide(_texts[i].album);
        item.artist = wide(_texts[i].artist);
        item.comment = wide(_texts[i].comment);
        item.genre = wide(_texts[i].genre);
        item.year = song.year;
        item.track = song.trackNumber;
        // Integer divisions truncate: a time of 245678 gives 245, a rating of 80 gives 16 and a
        // size of 5000000 gives 4882.
        item.length = static_cast<int32_t>(song.time / 1000);
        item.rating = song.userRating / 5;
        item.sizeKb = static_cast<int32_t>(song.size / 1024);
        item.bitrate = song.bitRate;
    }
}

// Without Shift, the player's playlist is emptied, every shown song is enqueued in view order, and
// play starts at the first selected row, whose index then equals its playlist position. With
// Shift, only the selected songs are appended, and play starts at the old playlist length, their
// first entry.
void playSongs(View& view, bool enqueue)
{
    // Read before any emptying, so the Shift case knows where the new entries begin.
    int length = static_cast<int>(toPlayer(0, player::kPlaylistLength));
    const std::vector<int> selected = selectedRows(view.list);
    if (enqueue && selected.empty())
        return;

    ItemRecords records(view, selected, !enqueue);
    if (!enqueue) {
        // Empties the player's playlist from its end.
        for (int index = length - 1; index >= -1; --index)
            (void)toPlayer(static_cast<WPARAM>(index), player::kPlaylistEntry);
        (void)toPlayer(0, player::kPlaylistLength);
        length = 0;
    }
    if (records.Empty())
        return;
    player::ItemListTransfer transfer = records.Transfer(1);
    (void)libraryMessage(&transfer, player::kEnqueue);
    // After a plain double click with no selection, the songs are still loaded, but no position is
    // set and nothing is started.
    if (selected.empty())
        return;
    (void)toPlayer(static_cast<WPARAM>(enqueue ? length : selected.front()), player::kSetPlaylistPosition);
    (void)SendMessageW(pluginRecord().mainWindow, WM_COMMAND, player::kCommandStop, 0);
    (void)SendMessageW(pluginRecord().mainWindow, WM_COMMAND, player::kCommandPlay, 0);
}


namespace {

// Works in screen coordinates; a failed GetWindowRect counts as outside.
bool insideView(const View& view, POINT point)
{
    RECT area;
    return GetWindowRect(view.window, &area) && PtInRect(&area, point);
}

} // namespace

void dragOver(View& view, POINT point)
{
    bool accepted = false;
    if (!insideView(view, point)) {
        player::DropTarget target{6, nullptr, point, 0};
        accepted = libraryMessage(&target, player::kDragFeedback) != 0;
    }
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(accepted ? 32512 : 32648)));  // arrow, or "no"
}

// The library is asked again at the drop point, and records are built only once it accepts. The
// transfer lives on this frame for the duration of the drop call.
void dropSongs(View& view, POINT point)
{
    if (insideView(view, point))
        return;
    player::DropTarget target{6, nullptr, point, 0};
    if (libraryMessage(&target, player::kDragFeedback) == 0)
        return;
    browseLog().Line("Building DropList");
    ItemRecords records(view, selectedRows(view.list), false);
    if (records.Empty())
        return;
    player::ItemListTransfer transfer = records.Transfer(0);
    target.data = &transfer;
    (void)libraryMessage(&target, player::kDrop);
}

} // namespace browse
