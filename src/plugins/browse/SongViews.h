// The song views (dialog 1000) and what a double click in them does.
#pragma once

#include "plugins/browse/BrowseShell.h"

namespace browse {

// Message 0x100: the view of one of our tree items, or null.
HWND createView(INT_PTR treeId, HWND parent);
// Closes the views that show the share's songs (every view when null).
void closeViewsOf(const Share* share);
// A double click: plays the whole view from the first selected song, or
// enqueues the selected songs.
void playSongs(View& view, bool enqueue);

} // namespace browse
