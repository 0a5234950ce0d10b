// The song views (dialog 1000) and what a double click in them does.
#pragma once

#include "plugins/browse/BrowseShell.h"

namespace browse {

// The array a view shows; null when its share or playlist is gone. The
// caller holds the model's lock.
GrowableArray<DaapSong*>* shownSongs(const View& view);

// Message 0x100: the view of one of our tree items, or null.
HWND createView(INT_PTR treeId, HWND parent);
// Closes the views that show the share's songs (every view when null).
void closeViewsOf(const Share* share);
// The library items of a view's rows (every row with all), with the texts
// they point at; read under the model's lock, used after it.
class ItemRecords {
public:
    ItemRecords(View& view, const std::vector<int>& rows, bool all);
    bool Empty() const { return _items.empty(); }
    player::ItemListTransfer Transfer(int32_t enqueue)
    {
        return {6, _items.data(), static_cast<int32_t>(_items.size()), enqueue};
    }

private:
    struct Texts {
        std::u16string filename, title, album, artist, comment, genre;
    };
    std::vector<Texts> _texts;
    std::vector<player::LibraryItem> _items;
};

std::vector<int> selectedRows(HWND list);

// A drag from a view: the cursor over a point (screen coordinates), and
// the drop, which hands the selected songs to the library when it accepts.
void dragOver(View& view, POINT point);
void dropSongs(View& view, POINT point);

// A double click: plays the whole view from the first selected song, or
// enqueues the selected songs.
void playSongs(View& view, bool enqueue);

} // namespace browse
