// The song views of dialog 1000: all songs, one share's, one playlist's.
// Each is an owner-data list whose cells are read from the model under its
// lock at paint time; a cell past the end of the array shows nothing. The
// arrays are rebuilt here, on the window thread, while network threads add
// and remove songs.
#include "plugins/browse/SongViews.h"

#include <cstring>

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/SongText.h"

namespace browse {
namespace {

// Control ids inside dialog 1000: the song list, search edit, clear button and status text.
constexpr int kList = 2001;
constexpr int kSearch = 2010;
constexpr int kClearSearch = 2020;
constexpr int kStatus = 2101;
// The search box is read up to 255 UTF-16 units; the UTF-8 buffer allows three bytes for each unit
// plus a terminator.
constexpr int kSearchLength = 255;
// The first timer's id, which no song count reaches.
constexpr UINT_PTR kFirstTimer = 0x7FFFFFFF;

// A column's string resource id and its starting width in pixels.
struct ColumnInfo {
    int textId;
    int width;
};
// In display order, as SongColumn numbers them.
constexpr ColumnInfo kColumns[] = {{3000, 150}, {3002, 150}, {3001, 200}, {3003, 50}, {3009, 50},
                                   {3004, 100}, {3010, 50},  {3015, 50},  {3016, 200}};

// Skin hooks handed out by the library; any of them may be null, and each is checked before use.
struct Skinning {
    bool fetched = false;
    player::SkinMessageFunction handle = nullptr;
    player::SkinWindowFunction dialogInit = nullptr, dialogDestroy = nullptr, listInit = nullptr,
                               listDestroy = nullptr;
};

// Fetched on the first call and kept afterwards. The fetched flag is set first, so null answers
// are not requested again.
Skinning& skinning()
{
    static Skinning functions;
    if (!functions.fetched) {
        functions.fetched = true;
        auto fetch = [](WPARAM selector) { return libraryMessage(selector, player::kSkinningFunction); };
        functions.handle = reinterpret_cast<player::SkinMessageFunction>(fetch(player::kSkinHandleMessage));
        functions.dialogInit = reinterpret_cast<player::SkinWindowFunction>(fetch(player::kSkinDialogInit));
        functions.dialogDestroy = reinterpret_cast<player::SkinWindowFunction>(fetch(player::kSkinDialogDestroy));
        functions.listInit = reinterpret_cast<player::SkinWindowFunction>(fetch(player::kSkinListInit));
        functions.listDestroy = reinterpret_cast<player::SkinWindowFunction>(fetch(player::kSkinListDestroy));
    }
    return functions;
}

// A view's unfiltered songs, how many have arrived, how many were reported, and the summed
// add/delete counter.
struct Source {
    std::vector<DaapSong*> songs;
    size_t received = 0;
    int64_t reported = 0;
    uint64_t changes = 0;
};

// What the view filters, and whether all of it arrived. Lock held.
Source source(const View& view)
{
    Source found;
    // The all-songs view reports exactly what it received, so it counts as complete whenever it
    // holds at least one song.
    if (view.kind == View::All) {
        for (Share* share : state().shares) {
            for (auto& song : share->songs.songs)
                found.songs.push_back(song.get());
            found.changes += share->songs.changes;
        }
        found.received = found.songs.size();
        found.reported = static_cast<int64_t>(found.received);
        return found;
    }
    // A share no longer known leaves every count at zero, which filter treats as incomplete.
    if (!isKnownShare(view.share))
        return found;
    found.changes = view.share->songs.changes;
    if (view.kind == View::ShareSongsView) {
        for (auto& song : view.share->songs.songs)
            found.songs.push_back(song.get());
        // A share reports 0 and a playlist -1 until their counts are known. With -1, the size_t
        // cast in filter is huge, so the view stays incomplete.
        found.reported = view.share->songs.songCount;
    } else if (DaapPlaylist* playlist = view.share->songs.FindPlaylist(view.playlist)) {
        found.songs = playlist->songs.Items();
        found.reported = playlist->songCount;
    }
    found.received = found.songs.size();
    return found;
}

// A failed conversion leaves the zeroed buffer, which gives an empty search.
std::string searchText(HWND window)
{
    WCHAR text[kSearchLength + 1] = {};
    GetDlgItemTextW(window, kSearch, text, kSearchLength + 1);
    char utf8[kSearchLength * 3 + 1] = {};
    (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

// The array is rebuilt under the model lock, but the status text, item count and repaint reach the
// window only after the lock is released. Until every reported song has arrived, the array is
// cleared and the zero-song status shows; for example, 119 of 120 received still clears it.
void filter(View& view)
{
    const std::string search = searchText(view.window);
    std::string status;
    size_t count = 0;
    {
        std::lock_guard guard(state().model.Lock());
        GrowableArray<DaapSong*>* array = shownSongs(view);
        Source songs = source(view);
        // Stored so that tick can spot a change that left the count as it was.
        view.filteredChanges = songs.changes;
        const bool complete = songs.reported != 0 && songs.received >= static_cast<size_t>(songs.reported);
        if (!array || !complete) {
            if (songs.reported <= 0)
                browseLog().Line(" no songs queryed yet ");
            status = filterSongs({}, "").status;
            if (array)
                array->Clear();
        } else {
            FilterResult result = filterSongs(songs.songs, search);
            state().sortOrder.Sort(result.songs);
            status = result.status;
            count = result.songs.size();
            array->Assign(std::move(result.songs));
        }
    }
    const std::u16string wide = toUtf16(status);
    SetDlgItemTextW(view.window, kStatus, reinterpret_cast<const WCHAR*>(wide.c_str()));
    // An owner-data list then asks for each visible cell through LVN_GETDISPINFOW, which cell
    // answers.
    SendMessageW(view.list, LVM_SETITEMCOUNT, count, 0);
    InvalidateRect(view.list, nullptr, FALSE);
}

// Each tick ends its timer: while songs keep arriving, refilter and look
// again soon; once they stopped, look again much later. A change that kept
// the count (as many deleted as added) refilters too.
void tick(View& view, UINT_PTR id)
{
    // A SetTimer timer repeats, so each tick kills its own timer and starts the next one.
    KillTimer(view.window, id);
    size_t now = 0;
    uint64_t changes = 0;
    {
        std::lock_guard guard(state().model.Lock());
        const Source songs = source(view);
        now = songs.received;
        changes = songs.changes;
    }
    // Timer ids carry the arrival count from the last check. Starting from kFirstTimer, a tick
    // that sees 500 songs refilters and sets timer 500; a later tick that still sees 500 and the
    // same change count only waits the idle interval.
    if (now == id && changes == view.filteredChanges) {
        view.timer = id;
        SetTimer(view.window, id, static_cast<UINT>(state().timings.viewIdleMs), nullptr);
        return;
    }
    filter(view);
    // Recorded so that destroy can kill whichever timer is live.
    view.timer = now;
    SetTimer(view.window, now, static_cast<UINT>(state().timings.viewTimerMs), nullptr);
}

// Reorders the already filtered array after a column click without refiltering; the row count is
// unchanged, so only a repaint follows.
void sortShown(View& view)
{
    {
        std::lock_guard guard(state().model.Lock());
        if (GrowableArray<DaapSong*>* array = shownSongs(view)) {
            std::vector<DaapSong*> songs = array->Items();
            state().sortOrder.Sort(songs);
            array->Assign(std::move(songs));
        }
    }
    InvalidateRect(view.list, nullptr, FALSE);
}

// The buffer is emptied first, so every early return leaves a blank cell. The text is copied out
// under the lock and written into the list's buffer only after the lock is released.
void cell(View& view, NMLVDISPINFOW& info)
{
    if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0)
        return;
    info.item.pszText[0] = 0;
    if (info.item.iItem < 0 || info.item.iSubItem < 0 ||
        info.item.iSubItem >= static_cast<int>(SongColumn::Count))
        return;
    std::u16string text;
    {
        std::lock_guard guard(state().model.Lock());
        if (GrowableArray<DaapSong*>* array = shownSongs(view))
            text = cellText(array->Items(), static_cast<size_t>(info.item.iItem),
                            static_cast<SongColumn>(info.item.iSubItem));
    }
    // Leaves room for the terminator: with a cchTextMax of 260, at most 259 units are copied.
    const size_t count = std::min(text.size(), static_cast<size_t>(info.item.cchTextMax - 1));
    std::memcpy(info.item.pszText, text.data(), count * sizeof(WCHAR));
    info.item.pszText[count] = 0;
}

// Skin hooks, font and columns are set before the first filter, which sets the item count. The
// first timer uses kFirstTimer, so the first tick refilters.
void setUp(View& view)
{
    HWND list = view.list;
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_UNDERLINEHOT);
    const Skinning& skin = skinning();
    if (skin.dialogInit)
        skin.dialogInit(view.window);
    if (skin.listInit)
        skin.listInit(list);
    const auto font = reinterpret_cast<HFONT>(libraryMessage(player::kSkinFont, player::kSkinningFunction));
    if (font)
        SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    (void)libraryMessage(reinterpret_cast<WPARAM>(list), player::kSkinList);
    if (state().headerImages)
        Header_SetImageList(ListView_GetHeader(list), state().headerImages);
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        WCHAR text[64] = {};
        // A missing string resource still gets its column, with a placeholder title.
        if (LoadStringW(pluginRecord().instance, kColumns[i].textId, text, 64) == 0)
            lstrcpynW(text, L"[[missing string]]", 64);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cx = kColumns[i].width;
        (void)ListView_InsertColumn(list, static_cast<int>(i), &column);
    }
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the wait cursor
    filter(view);
    view.timer = kFirstTimer;
    SetTimer(view.window, kFirstTimer, static_cast<UINT>(state().timings.viewTimerMs), nullptr);
}

void logMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    browseLog().Line(" === serverProc === ");
    browseLog().Line("hwndDlg = 0x" + hexText(reinterpret_cast<uintptr_t>(window)));
    browseLog().Line("uMsg    = 0x" + hexText(message));
    browseLog().Line("wParam  = 0x" + hexText(wParam));
    browseLog().Line("lParam  = 0x" + hexText(static_cast<uintptr_t>(lParam)));
}

// Kills the live timer and undoes setUp's skinning in reverse order. It then drops the view from
// the plugin's list and frees it; createView released ownership, so this is where the View is
// deleted.
void destroy(View& view)
{
    KillTimer(view.window, view.timer);
    const Skinning& skin = skinning();
    (void)libraryMessage(reinterpret_cast<WPARAM>(view.list), player::kUnskinList);
    if (skin.listDestroy)
        skin.listDestroy(view.list);
    if (skin.dialogDestroy)
        skin.dialogDestroy(view.window);
    auto& views = state().views;
    views.erase(std::remove(views.begin(), views.end(), &view), views.end());
    delete &view;
}

// Handles only the song list's notifications; all others return FALSE to the dialog manager.
INT_PTR notify(View& view, const NMHDR& header)
{
    if (header.idFrom != kList)
        return FALSE;
    switch (header.code) {
    case LVN_GETDISPINFOW:
        cell(view, *reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
        return TRUE;
    case LVN_COLUMNCLICK: {
        const int column = reinterpret_cast<const NMLISTVIEW&>(header).iSubItem;
        if (column >= 0 && column < static_cast<int>(SongColumn::Count)) {
            // The sort order is shared by every view, but only this view is resorted now.
            state().sortOrder.Click(static_cast<SongColumn>(column));
            sortShown(view);
        }
        return TRUE;
    }
    case LVN_BEGINDRAG:
        view.dragging = true;
        // Mouse capture sends the drag's moves and the button release to this dialog.
        SetCapture(view.window);
        return TRUE;
    case NM_DBLCLK:
        playSongs(view, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return TRUE;
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == 'A' && (GetKeyState(VK_CONTROL) & 0x8000))
            ListView_SetItemState(view.list, -1, LVIS_SELECTED, LVIS_SELECTED);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR viewMessage(View& view, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        // The timer's id arrives in wParam, and tick compares it with the current count.
        tick(view, wParam);
        return TRUE;
    case WM_NOTIFY:
        return notify(view, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        // Each edit in the search box refilters at once; the clear button only empties the box.
        if (LOWORD(wParam) == kSearch && HIWORD(wParam) == EN_CHANGE)
            filter(view);
        else if (LOWORD(wParam) == kClearSearch && HIWORD(wParam) == BN_CLICKED)
            SetDlgItemTextW(view.window, kSearch, L"");
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        if (!view.dragging)
            return FALSE;
        // Client coordinates are signed 16-bit values, which go negative once the captured mouse
        // leaves the dialog. They are converted to screen coordinates for insideView and the drop
        // target.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(view.window, &point);
        if (message == WM_MOUSEMOVE) {
            dragOver(view, point);
            return TRUE;
        }
        view.dragging = false;
        ReleaseCapture();
        dropSongs(view, point);
        return TRUE;
    }
    case WM_CAPTURECHANGED:
        // Losing capture for any reason cancels the drag.
        view.dragging = false;
        return FALSE;
    case WM_DISPLAYCHANGE: {
        // Fetches the library's font again and applies it with a redraw.
        const auto font = reinterpret_cast<HFONT>(libraryMessage(player::kSkinFont, player::kSkinningFunction));
        if (font)
            SendMessageW(view.list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return FALSE;
    }
    case WM_DESTROY:
        destroy(view);
        return FALSE;
    default:
        return FALSE;
    }
}

// The skin handler sees every message first and may consume it. WM_INITDIALOG carries the View
// from createView, which is kept in DWLP_USER for later messages; messages arriving earlier find
// no view and return FALSE. Exceptions are swallowed so that none leave the dialog procedure.
INT_PTR CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        const Skinning& skin = skinning();
        if (skin.handle && skin.handle(window, message, wParam, lParam))
            return TRUE;
        if (message == WM_INITDIALOG) {
            auto* view = reinterpret_cast<View*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            view->window = window;
            view->list = GetDlgItem(window, kList);
            // Opening a share's view when that share has no client yet starts its connection here.
            if (view->kind == View::ShareSongsView && isKnownShare(view->share) && !view->share->client) {
                logMessage(window, message, wParam, lParam);
                openShare(*view->share);
            }
            setUp(*view);
            return TRUE;
        }
        auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, DWLP_USER));
        return view ? viewMessage(*view, message, wParam, lParam) : FALSE;
    } catch (...) {
        return FALSE;
    }
}

} // namespace

// The array the view shows; null when its source is gone. Lock held.
GrowableArray<DaapSong*>* shownSongs(const View& view)
{
    switch (view.kind) {
    case View::All:
        return &state().model.allSongsView;
    case View::ShareSongsView:
        // A share no longer on the known list yields null, so callers leave the view empty.
        return isKnownShare(view.share) ? &view.share->songs.view : nullptr;
    case View::PlaylistView: {
        DaapPlaylist* playlist = isKnownShare(view.share) ? view.share->songs.FindPlaylist(view.playlist) : nullptr;
        return playlist ? &playlist->view : nullptr;
    }
    }
    return nullptr;
}

// Maps a tree item to a view kind: the root gives the all-songs view, a share's item gives its
// songs, and a playlist's treeId gives that playlist. An id matching none of these returns null.
// The view is listed before CreateDialogParamW because WM_INITDIALOG runs inside that call, and it
// is unlisted and freed if creation fails.
HWND createView(INT_PTR treeId, HWND parent)
{
    PluginState& plugin = state();
    auto view = std::make_unique<View>();
    if (treeId == plugin.rootId && treeId != 0) {
        view->kind = View::All;
    } else {
        for (Share* share : plugin.shares) {
            if (share->item.id == treeId) {
                view->kind = View::ShareSongsView;
                view->share = share;
                {
                    std::lock_guard guard(plugin.model.Lock());
                    // The icon is chosen under the lock because playlists change on network
                    // threads. The tree update is sent only after the lock is released.
                    share->item.imageIndex = share->songs.playlists.Empty() ? 5 : 2;
                }
                (void)libraryMessage(&share->item, player::kTreeUpdate);
                break;
            }
            std::lock_guard guard(plugin.model.Lock());
            for (auto& playlist : share->songs.playlists)
                if (playlist->treeId == treeId && treeId != 0) {
                    view->kind = View::PlaylistView;
                    view->share = share;
                    view->playlist = playlist->id;
                }
            if (view->share)
                break;
        }
        if (!view->share)
            return nullptr;
    }
    View* made = view.release();
    plugin.views.push_back(made);
    HWND window = CreateDialogParamW(pluginRecord().instance, MAKEINTRESOURCEW(1000), parent, viewProcedure,
                                     reinterpret_cast<LPARAM>(made));
    if (!window) {
        plugin.views.pop_back();
        delete made;
    }
    return window;
}

// A null share closes every view. Windows are gathered first because each DestroyWindow reaches
// destroy, which erases entries from the list being walked.
void closeViewsOf(const Share* share)
{
    std::vector<HWND> windows;
    for (View* view : state().views)
        if (view->share == share || (share == nullptr))
            windows.push_back(view->window);
    for (HWND window : windows)
        DestroyWindow(window);
}

} // namespace browse
