// A double click in a song view: the view's songs handed to the player as
// library items with their play addresses (or local copies), then playback
// started at the chosen song.
#include "plugins/browse/SongViews.h"

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/SongText.h"

namespace browse {
namespace {

// The texts one library item points at, kept until the player copied them.
struct ItemTexts {
    std::u16string filename, title, album, artist, comment, genre;
};

std::u16string playName(const DaapSong& song)
{
    if (!song.mappedPath.empty())
        return toUtf16(song.mappedPath);
    const ShareSongs& share = *song.share;
    return toUtf16(playAddress({share.host, share.port, share.address, share.session}, song.database, song.id,
                               song.extension));
}

WCHAR* wide(std::u16string& text)
{
    return reinterpret_cast<WCHAR*>(text.data());
}

LRESULT toPlayer(WPARAM value, LPARAM code)
{
    return SendMessageW(pluginRecord().mainWindow, player::kPlayerMessage, value, code);
}

std::vector<int> selectedRows(HWND list)
{
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

} // namespace

void playSongs(View& view, bool enqueue)
{
    int length = static_cast<int>(toPlayer(0, player::kPlaylistLength));
    const std::vector<int> selected = selectedRows(view.list);
    if (enqueue && selected.empty())
        return;

    std::vector<ItemTexts> texts;
    std::vector<player::LibraryItem> items;
    {
        std::lock_guard guard(state().model.Lock());
        const GrowableArray<DaapSong*>* array = nullptr;
        if (view.kind == View::All)
            array = &state().model.allSongsView;
        else
            for (Share* share : state().shares)
                if (share == view.share)
                    array = view.kind == View::ShareSongsView
                                ? &share->songs.view
                                : (share->songs.FindPlaylist(view.playlist)
                                       ? &share->songs.FindPlaylist(view.playlist)->view
                                       : nullptr);
        if (array) {
            std::vector<const DaapSong*> chosen;
            if (enqueue) {
                for (int row : selected)
                    if (static_cast<size_t>(row) < array->Size())
                        chosen.push_back((*array)[static_cast<size_t>(row)]);
            } else {
                chosen.assign(array->begin(), array->end());
            }
            texts.reserve(chosen.size());
            for (const DaapSong* song : chosen)
                texts.push_back({playName(*song), toUtf16(song->name), toUtf16(song->album), toUtf16(song->artist),
                                 toUtf16(song->comment), toUtf16(song->genre)});
            items.resize(chosen.size());
            for (size_t i = 0; i < chosen.size(); ++i) {
                const DaapSong& song = *chosen[i];
                player::LibraryItem& item = items[i];
                item.filename = wide(texts[i].filename);
                item.title = wide(texts[i].title);
                item.album = wide(texts[i].album);
                item.artist = wide(texts[i].artist);
                item.comment = wide(texts[i].comment);
                item.genre = wide(texts[i].genre);
                item.year = song.year;
                item.track = song.trackNumber;
                item.length = static_cast<int32_t>(song.time / 1000);
                item.rating = song.userRating / 5;
                item.sizeKb = static_cast<int32_t>(song.size / 1024);
                item.bitrate = song.bitRate;
            }
        }
    }
    if (!enqueue) {
        // Empties the player's playlist from its end.
        for (int index = length - 1; index >= -1; --index)
            (void)toPlayer(static_cast<WPARAM>(index), player::kPlaylistEntry);
        (void)toPlayer(0, player::kPlaylistLength);
        length = 0;
    }
    if (items.empty())
        return;
    player::ItemListTransfer transfer{6, items.data(), static_cast<int32_t>(items.size()), 1};
    (void)libraryMessage(&transfer, player::kEnqueue);
    if (selected.empty())
        return;
    (void)toPlayer(static_cast<WPARAM>(enqueue ? length : selected.front()), player::kSetPlaylistPosition);
    (void)SendMessageW(pluginRecord().mainWindow, WM_COMMAND, player::kCommandStop, 0);
    (void)SendMessageW(pluginRecord().mainWindow, WM_COMMAND, player::kCommandPlay, 0);
}

} // namespace browse
