// A share's DAAP client and network thread, and what the thread's events
// change on the window thread: the client's user callback runs on the
// network thread and updates the song model; a playlist's tree item is made
// or deleted on the window thread, through a message window the thread
// sends to (never while holding the model's lock).
#include "plugins/browse/BrowseShell.h"

#include <cstring>

#include "plugins/browse/DebugLog.h"

namespace browse {
namespace {

constexpr UINT kPlaylistAdded = WM_APP + 1;
constexpr UINT kPlaylistRemoved = WM_APP + 2;
const wchar_t kMessageClass[] = L"ze_veda_messages";

// Children of the share's item, walked until the first that sorts after the
// name: ascending from player version 0x5050, descending before it.
INT_PTR insertionPoint(INT_PTR parent, const std::u16string& name)
{
    const bool ascending = state().playerVersion >= 0x5050;
    INT_PTR after = 0;
    for (INT_PTR child = libraryMessage(static_cast<WPARAM>(parent), player::kTreeFirstChild); child != 0;
         child = libraryMessage(static_cast<WPARAM>(child), player::kTreeNextSibling)) {
        WCHAR title[512] = {};
        player::TreeItemWide read{sizeof(player::TreeItemWide), child, 0, title, 512, 0, 0};
        (void)libraryMessage(&read, player::kTreeTitleWide);
        title[511] = 0;
        const int order = lstrcmpiW(title, reinterpret_cast<const WCHAR*>(name.c_str()));
        if (ascending ? order > 0 : order < 0)
            break;
        after = child;
    }
    return after;
}

void showPlaylistItem(Share& share, uint32_t playlistId)
{
    PluginState& plugin = state();
    std::u16string name;
    intptr_t existing = 0;
    bool first = false;
    {
        std::lock_guard guard(plugin.model.Lock());
        DaapPlaylist* playlist = share.songs.FindPlaylist(playlistId);
        if (!playlist)
            return;
        name = toUtf16(playlist->name);
        existing = playlist->treeId;
        first = share.songs.playlists.Size() == 1;
    }
    player::TreeItemWide item{sizeof(player::TreeItemWide), existing, share.item.id,
                              reinterpret_cast<WCHAR*>(name.data()), 0, 0, plugin.playlistImage};
    if (existing != 0) {
        (void)libraryMessage(&item, player::kTreeUpdateWide);
        return;
    }
    item.id = insertionPoint(share.item.id, name);
    (void)libraryMessage(&item, player::kTreeInsertAfterWide);
    {
        std::lock_guard guard(plugin.model.Lock());
        if (DaapPlaylist* playlist = share.songs.FindPlaylist(playlistId))
            playlist->treeId = item.id;
    }
    if (first && share.item.id != 0) {
        share.item.hasChildren = 1;
        share.item.imageIndex = 2;
        (void)libraryMessage(&share.item, player::kTreeUpdate);
    }
}

LRESULT CALLBACK messageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        auto* share = reinterpret_cast<Share*>(wParam);
        if (message == kPlaylistAdded && isKnownShare(share)) {
            showPlaylistItem(*share, static_cast<uint32_t>(lParam));
            return 0;
        }
        if (message == kPlaylistRemoved) {
            if (lParam != 0) {
                (void)libraryMessage(static_cast<WPARAM>(lParam), player::kTreeWindowOf);
                (void)libraryMessage(static_cast<WPARAM>(lParam), player::kTreeDelete);
            }
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int daap_callback(DaapClient* client, uint32_t database, uint32_t playlist, int event, const void* data, size_t,
                  void* user)
{
    try {
        auto* share = static_cast<Share*>(user);
        PluginState& plugin = state();
        {
            std::lock_guard guard(plugin.model.Lock());
            share->songs.session = daapSession(client);
        }
        const ModelChange change =
            plugin.model.ApplyEvent(share->songs, daapRevision(client), database, playlist, event, data);
        // The lock is released: the window thread may be waiting for it.
        if (change.kind == ModelChange::PlaylistAdded)
            (void)SendMessageW(plugin.messageWindow, kPlaylistAdded, reinterpret_cast<WPARAM>(share),
                               static_cast<LPARAM>(change.playlist));
        else if (change.kind == ModelChange::PlaylistRemoved)
            (void)SendMessageW(plugin.messageWindow, kPlaylistRemoved, reinterpret_cast<WPARAM>(share),
                               static_cast<LPARAM>(change.treeId));
    } catch (...) {
        // Out of memory: the event is lost, the next update brings it again.
    }
    return 0;
}

DWORD WINAPI networkThread(void* parameter)
{
    try {
        auto* share = static_cast<Share*>(parameter);
        daapNetworkLoop(share->client, &share->stop, &state().timings, share);
    } catch (...) {
    }
    return 0;
}

} // namespace

bool createMessageWindow()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = messageProcedure;
    windowClass.hInstance = pluginRecord().instance;
    windowClass.lpszClassName = kMessageClass;
    RegisterClassW(&windowClass); // a second start finds it registered
    state().messageWindow = CreateWindowW(kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          pluginRecord().instance, nullptr);
    return state().messageWindow != nullptr;
}

void destroyMessageWindow()
{
    if (state().messageWindow)
        DestroyWindow(state().messageWindow);
    state().messageWindow = nullptr;
    UnregisterClassW(kMessageClass, pluginRecord().instance);
}

void openShare(Share& share)
{
    if (share.client)
        return;
    std::string host;
    uint16_t port = 0;
    std::array<uint8_t, 4> address{};
    {
        std::lock_guard guard(state().model.Lock());
        host = share.songs.host;
        port = share.songs.port;
        address = share.songs.address;
    }
    (void)daapConnect(&share.client, host.c_str(), port, address.data(), daap_callback, &share);
    share.stop = 0;
    share.thread = CreateThread(nullptr, 0, networkThread, &share, 0, nullptr);
    if (!share.thread)
        browseLog().Line("ERROR! Cannot start the network thread");
}

} // namespace browse
