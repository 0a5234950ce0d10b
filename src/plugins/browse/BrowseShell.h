// The plug-in module's process-wide state and the pieces its files share.
// Everything here belongs to the player's window thread, except what a
// share's network thread reaches through the song model (under its lock).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "plugins/PlayerInterface.h"
#include "plugins/browse/DaapEntryPoints.h"
#include "plugins/browse/DnssdBridge.h"
#include "plugins/browse/GrowableArray.h"
#include "plugins/browse/SongModel.h"

namespace browse {

// One discovered share (a DNS-SD service of type "_daap._tcp").
struct Share {
    std::string name, type, domain;
    uint32_t interfaceIndex = 0;
    std::string displayName;
    // The tree item; its title points at itemTitle (the player's code page).
    player::TreeItem item{};
    std::string itemTitle;
    // Resolve, then the address query (kept open: later answers update it).
    DnssdRequest* request = nullptr;
    // The model's part: host, port, address, songs, playlists.
    ShareSongs songs;
    DaapClient* client = nullptr;
    HANDLE thread = nullptr;
    std::atomic<int32_t> stop{0};
};

// One open song view (dialog 1000).
struct View {
    enum Kind { All, ShareSongsView, PlaylistView } kind = All;
    Share* share = nullptr;
    uint32_t playlist = 0;
    HWND window = nullptr;
    HWND list = nullptr;
    UINT_PTR timer = 0;
    bool dragging = false;
    // The songs' changes when the view last filtered.
    uint64_t filteredChanges = 0;
};

// A player playlist offered as a send-to entry ("Map into").
struct ImportedPlaylist {
    std::u16string title;
    std::string fileName; // the player's code page
    std::u16string label;
};

struct PluginState {
    INT_PTR rootId = 0;
    int32_t shareImage = 0;
    int32_t playlistImage = 0;
    int32_t playerVersion = 0;
    std::string iniFile; // the player's, in its code page
    std::string iniDirectory;
    std::string configFile;
    std::string dataFolder;
    std::string savePath, saveFormat;
    std::vector<std::string> maps;
    HIMAGELIST headerImages = nullptr;
    UINT_PTR dnsTimer = 0;
    // Receives what network threads ask of the window thread.
    HWND messageWindow = nullptr;
    DnssdRequest* browse = nullptr;
    GrowableArray<Share*> shares;
    // Stable addresses: the send-to entries carry pointers to them.
    std::vector<ImportedPlaylist> imported;
    SongModel model;
    // One column table for every view: its sort order and flags.
    SortOrder sortOrder;
    std::vector<View*> views;
    BrowseTimings timings;
};

PluginState& state();
player::LibraryPlugin& pluginRecord();

// Sends message 0x1400 with a record and a code to the library window.
LRESULT libraryMessage(const void* record, LPARAM code);
LRESULT libraryMessage(WPARAM value, LPARAM code);

// Text conversions: to UTF-16 from a code page (CP_UTF8, CP_ACP), back to
// one, and UTF-8 to the player's code page.
std::u16string widen(const std::string& text, UINT codePage);
std::string narrow(const std::u16string& text, UINT codePage);
std::string toCodePage(const std::string& utf8);

// Discovery (on the window thread).
void startBrowsing();
void CALLBACK checkDNSEvents(HWND, UINT, UINT_PTR, DWORD);
void removeShare(Share* share);
// True while the share is in the list (a record a message names may be gone).
bool isKnownShare(const Share* share);
void clearServers();

// Share network (ShareNetwork.cpp).
bool createMessageWindow();
void destroyMessageWindow();
// Makes the share's client, starts its login and its network thread.
void openShare(Share& share);

} // namespace browse
