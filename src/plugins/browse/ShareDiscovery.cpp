// Share discovery on the player's window thread: the DNS-SD replies make
// share records and their tree items, the five-second timer delivers them,
// and a share that goes is taken down with its network thread.
#include "plugins/browse/BrowseShell.h"

#include <cstring>

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/SongViews.h"

namespace browse {
namespace {

void log(const std::string& line)
{
    browseLog().Line(line);
}

// Shown items are refreshed; new ones are inserted among the root's
// children in byte order of their titles, after equal ones.
void showShareItem(Share& share)
{
    PluginState& plugin = state();
    // The code-page title is kept in the share because item.title points into it.
    share.itemTitle = toCodePage(share.displayName);
    share.item.size = sizeof(player::TreeItem);
    share.item.title = share.itemTitle.data();
    share.item.titleLength = 0;
    // A nonzero id means the item is already in the tree, so only its title is updated.
    if (share.item.id != 0) {
        (void)libraryMessage(&share.item, player::kTreeUpdate);
        return;
    }
    share.item.parentId = plugin.rootId;
    share.item.imageIndex = plugin.shareImage;
    INT_PTR after = 0;
    // Walks the root's children, reading each title (cut to 255 bytes), until one compares greater
    // under strcmp. after ends as the last child that was not greater. Example: with children
    // "Alpha", "Beta", "Delta" and a new "Beta", after is the second child, so the new item lands
    // between "Beta" and "Delta". With no children, or with every child greater, after stays 0.
    for (INT_PTR child = libraryMessage(static_cast<WPARAM>(plugin.rootId), player::kTreeFirstChild); child != 0;
         child = libraryMessage(static_cast<WPARAM>(child), player::kTreeNextSibling)) {
        char title[256] = {};
        player::TreeItem read{sizeof(player::TreeItem), child, 0, title, sizeof title, 0, 0};
        (void)libraryMessage(&read, player::kTreeTitle);
        title[sizeof title - 1] = '\0';
        if (std::strcmp(title, share.itemTitle.c_str()) > 0)
            break;
        after = child;
    }
    share.item.id = after;
    (void)libraryMessage(&share.item, player::kTreeInsertAfter);
}

// Reached through the address query that resolveReply starts. The four address bytes are copied
// under the model's lock, because openShare reads songs.address under that lock.
void addressReply(void* context, const char* fullName, const uint8_t address[4])
{
    auto* share = static_cast<Share*>(context);
    (void)fullName;
    share->displayName = share->name;
    showShareItem(*share);
    {
        std::lock_guard guard(state().model.Lock());
        std::memcpy(share->songs.address.data(), address, 4);
    }
    showShareItem(*share);
}

// The resolve request is released and its slot reused for the address query, so checkDNSEvents
// polls the query from then on. Host and port go into the model under its lock, where openShare
// reads them.
void resolveReply(void* context, uint32_t interfaceIndex, const char* fullName, const char* hostTarget,
                  uint16_t port)
{
    auto* share = static_cast<Share*>(context);
    log(" === resolve_reply === ");
    log(std::string("fullname     = ") + fullName);
    log(std::string("hosttarget   = ") + hostTarget);
    log("PortAsNumber = " + std::to_string(port));
    dnssdRelease(share->request);
    share->request = nullptr;
    log(std::string("Starting DNSServiceQueryRecord(") + hostTarget + ", A, IN)");
    int result = dnssdQueryAddress(&share->request, interfaceIndex, hostTarget, addressReply, share);
    log("DNSServiceQueryRecord  = " + std::to_string(result));
    std::lock_guard guard(state().model.Lock());
    share->songs.host = hostTarget;
    share->songs.port = port;
}

// A removal matches a listed share by name, type and domain, and unlists it before tearing it
// down; a removal that matches nothing is ignored. An addition makes a new share and starts
// resolving it. Its tree item appears only once the address reply arrives.
void browseReply(void*, int added, uint32_t interfaceIndex, const char* name, const char* type, const char* domain)
{
    log("=== browse_reply === ");
    log(std::string("replyName   = ") + name);
    log(std::string("replyType   = ") + type);
    log(std::string("replyDomain = ") + domain);
    log("add         = " + std::to_string(added ? 2 : 0));
    PluginState& plugin = state();
    if (!added) {
        for (size_t i = 0; i < plugin.shares.Size(); ++i) {
            Share* share = plugin.shares[i];
            if (share->name == name && share->type == type && share->domain == domain) {
                plugin.shares.RemoveAt(i);
                removeShare(share);
                return;
            }
        }
        return;
    }
    auto* share = new Share;
    share->name = name;
    share->type = type;
    share->domain = domain;
    share->interfaceIndex = interfaceIndex;
    share->songs.name = name;
    log(std::string("Starting DNSServiceResolve(") + name + "." + type + domain + ")");
    int result = dnssdResolve(&share->request, interfaceIndex, name, type, domain, resolveReply, share);
    log("DNSServiceResolve  = " + std::to_string(result));
    share->displayName = name;
    plugin.shares.Append(share);
}

// Zero stands for no item, so nothing is sent.
void deleteTreeItem(INT_PTR id)
{
    if (id == 0)
        return;
    (void)libraryMessage(static_cast<WPARAM>(id), player::kTreeWindowOf);
    (void)libraryMessage(static_cast<WPARAM>(id), player::kTreeDelete);
}

// Waits for a network thread while delivering the messages other threads
// send this one: the thread may be inside a SendMessage to this window
// thread (a playlist's tree item), and a plain wait would hang both.
void waitForThread(HANDLE thread)
{
    // MsgWaitForMultipleObjects returns WAIT_OBJECT_0 + 1 when a sent message is waiting. Any
    // other result, the thread's end or a failure, ends the wait. PeekMessageW with
    // PM_QS_SENDMESSAGE delivers the pending sent messages, and then the wait resumes.
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            return;
        MSG message;
        (void)PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

} // namespace

// Compares by address with the listed shares. The message window calls this before acting on a
// share pointer sent from a network thread.
bool isKnownShare(const Share* wanted)
{
    for (const Share* share : state().shares)
        if (share == wanted)
            return true;
    return false;
}

// The browse handle is kept in state().browse, which checkDNSEvents polls on every tick.
void startBrowsing()
{
    log("Starting DNSServiceBrowse");
    int result = dnssdBrowse(&state().browse, dnssdLocalInterface(), "_daap._tcp", "local", browseReply, nullptr);
    log("DNSServiceBrowse  = " + std::to_string(result));
}

// Timer procedure: gathers the browse request and each share's request into one array and passes
// them to dnssdProcessReady.
void CALLBACK checkDNSEvents(HWND, UINT, UINT_PTR, DWORD)
{
    try {
        PluginState& plugin = state();
        std::vector<DnssdRequest*> requests{plugin.browse};
        for (Share* share : plugin.shares)
            requests.push_back(share->request);
        (void)dnssdProcessReady(requests.data(), requests.size());
    } catch (...) {
        // Out of memory: the next tick tries again.
    }
}

// Views close first. Then the network thread is told to stop and waited for, so its client
// callback is finished before the client is released and the share deleted. The playlist tree ids
// are copied under the lock, and their items are deleted only after the lock is released. This
// share's songs leave allSongsView before the share is freed.
void removeShare(Share* share)
{
    PluginState& plugin = state();
    // Its tree item goes, and with it its views.
    closeViewsOf(share);
    if (share->thread) {
        share->stop = 1;
        waitForThread(share->thread);
        CloseHandle(share->thread);
    }
    dnssdRelease(share->request);
    daapRelease(&share->client);
    deleteTreeItem(share->item.id);
    std::vector<INT_PTR> playlistItems;
    {
        std::lock_guard guard(plugin.model.Lock());
        for (auto& playlist : share->songs.playlists)
            playlistItems.push_back(static_cast<INT_PTR>(playlist->treeId));
        std::vector<DaapSong*> others;
        for (DaapSong* song : plugin.model.allSongsView)
            if (song->share != &share->songs)
                others.push_back(song);
        plugin.model.allSongsView.Assign(std::move(others));
    }
    for (INT_PTR id : playlistItems)
        deleteTreeItem(id);
    delete share;
}

void clearServers()
{
    PluginState& plugin = state();
    log("==clearServers (" + std::to_string(plugin.shares.Size()) + ")==");
    // Always takes the first share and unlists it before calling removeShare, as browseReply does,
    // until none is left.
    while (!plugin.shares.Empty()) {
        Share* share = plugin.shares[0];
        plugin.shares.RemoveAt(0);
        removeShare(share);
    }
}

} // namespace browse
