// What the media player and its library plug-ins exchange: the plug-in
// record, the window messages and their codes, and the records those
// messages carry. Shared by the plug-ins and by the stand-in player of the
// tests, so both sides agree on every layout.
//
// Rules at this boundary:
// - Every function that crosses it (the record's entry points, the export,
//   the title formatting callbacks) is __cdecl: the player calls them so,
//   and a wrong convention silently scrambles arguments on 32-bit builds.
// - Records use fixed-width integers, pointer-sized message values and
//   pointers, never `long` (64-bit in a Winelib build, 32-bit in the player).
// - Text toward the player is WCHAR (2 bytes in both builds), except where a
//   record says char.
// The sizes noted below are those of a 32-bit build, which a 32-bit player
// loads; a 64-bit build keeps the same fields in the same order.
#pragma once

#include <windows.h>

#include <cstdint>

namespace player {

// ---- Plug-in record --------------------------------------------------------

constexpr int32_t kLibraryPluginVersion = 0x15;

struct LibraryPlugin {
    int32_t version;
    const char* description;
    int(__cdecl* init)();
    void(__cdecl* quit)();
    INT_PTR(__cdecl* messageProc)(int message, INT_PTR first, INT_PTR second, INT_PTR third);
    // Filled in by the player before init.
    HWND mainWindow;
    HWND libraryWindow;
    HINSTANCE instance;
};

// The one export of a library plug-in.
using GetLibraryPluginFunction = LibraryPlugin*(__cdecl*)();
constexpr const char* kGetLibraryPluginExport = "winampGetMediaLibraryPlugin";

// ---- Messages the plug-ins receive through their message procedure ---------

enum PluginMessage : int {
    kCreateView = 0x100,
    kTreeDrag = 0x103,
    kTreeDrop = 0x104,
    kBuildSendTo = 0x300,
    kSendToChosen = 0x301,
    kConfigure = 0x400,
    kHookExtendedInfo = 0x441,
    kTitleHook = 0x443,
    kOkToQuit = 0xBC2,
};

// ---- Messages to the player's main window: WM_USER, data, code -------------

constexpr UINT kPlayerMessage = WM_USER;

enum PlayerCode : LPARAM {
    kGetVersion = 0,
    kPlaylistLength = 101,
    kPlaylistEntry = 104,
    kSetPlaylistPosition = 121,
    kFormatTitle = 297,
    kGetIniFile = 334,
    kOpenPreferences = 380,
};

// WM_COMMAND ids that restart playback, sent in this order.
constexpr WPARAM kCommandStop = 40047;
constexpr WPARAM kCommandPlay = 40045;

// ---- Messages to the library window: 0x1400, record, code ------------------

constexpr UINT kLibraryMessage = WM_USER + 0x1000;

enum LibraryCode : LPARAM {
    kTreeAdd = 0x101,
    kTreeUpdateWide = 0x102,
    kTreeWindowOf = 0x120,
    kTreeTitle = 0x124,
    kTreeUpdate = 0x125,
    kTreeDelete = 0x127,
    kTreeInsertAfter = 0x130,
    kTreeFirstChild = 0x131,
    kTreeNextSibling = 0x132,
    kTreeInsertAfterWide = 0x134,
    kTreeTitleWide = 0x136,
    kTreeAddImage = 0x140,
    kPlaylistCount = 0x182,
    kPlaylistInfo = 0x183,
    kDragFeedback = 0x300,
    kDrop = 0x301,
    kEnqueue = 0x302,
    kAddSendTo = 0x400,
    kSkinList = 0x500,
    kUnskinList = 0x501,
    kSkinningFunction = 0x600,
    kRunQuery = 0x1700,
    kReleaseQuery = 0x1705,
};

// Selectors of kSkinningFunction.
enum SkinningSelector : WPARAM {
    kSkinHandleMessage = 1,
    kSkinDialogInit = 2,
    kSkinDialogDestroy = 3,
    kSkinListInit = 32,
    kSkinListDestroy = 33,
    kSkinFont = 66,
};

// What kSkinningFunction answers per selector: kSkinHandleMessage a
// SkinMessageFunction (non-zero: the message was handled), the dialog and
// list selectors a SkinWindowFunction, kSkinFont the library's HFONT.
using SkinMessageFunction = INT_PTR(__cdecl*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using SkinWindowFunction = void(__cdecl*)(HWND window);

// ---- Records ----------------------------------------------------------------

// One item of the library tree (28 bytes on 32 bits). The title is char for
// the codes of the first set and WCHAR for the "Wide" codes; to read a title
// the caller points it at a buffer whose size, in characters, is
// titleLength.
template <typename Char>
struct BasicTreeItem {
    int32_t size;
    INT_PTR id;
    INT_PTR parentId;
    Char* title;
    int32_t titleLength;
    int32_t hasChildren;
    int32_t imageIndex;
};
using TreeItem = BasicTreeItem<char>;
using TreeItemWide = BasicTreeItem<WCHAR>;

// Adds a tree image from a bitmap resource; the player answers its index.
struct TreeImage {
    HINSTANCE instance;
    int32_t resourceId;
    int32_t index;  // -1: a new image
    INT_PTR filter;
    int32_t filterFirst;
    int32_t filterSecond;
};

// One library item (128 bytes on 32 bits: 11 pointers, then 32-bit fields).
struct LibraryItem {
    WCHAR* filename;
    WCHAR* title;
    WCHAR* album;
    WCHAR* artist;
    WCHAR* comment;
    WCHAR* genre;
    void* reserved[5];
    int32_t year;        // +44
    int32_t track;       // +48
    int32_t trackCount;  // +52
    int32_t length;      // +56 seconds
    int32_t rating;      // +60
    int32_t unused[8];   // +64
    int32_t sizeKb;      // +96
    int32_t bitrate;     // +100
    int32_t spare[6];    // +104
};

struct LibraryItemList {
    LibraryItem* items;
    int32_t count;
    int32_t allocated;
};

// kRunQuery answers 1 and fills results; kReleaseQuery frees them.
struct LibraryQuery {
    const WCHAR* query;
    int32_t maximumResults;
    LibraryItemList results;
};

// kEnqueue, kDrop: a list of items of a type (6: library items).
struct ItemListTransfer {
    int32_t type;
    void* items;
    int32_t count;
    int32_t enqueue;
};

// kDragFeedback, kDrop: where the items go.
struct DropTarget {
    int32_t type;
    void* data;
    POINT point;
    int32_t result;
};

// kPlaylistInfo (792 bytes on 32 bits): the playlist at index.
struct PlaylistInfo {
    int32_t size;
    int32_t index;
    WCHAR title[128];
    WCHAR filename[260];
    int32_t itemCount;
    int32_t length;
};

// kAddSendTo: one entry of the send-to menu.
struct SendToEntry {
    const WCHAR* label;
    INT_PTR context;
    INT_PTR userData;
};

// kTitleHook: the player asks the plug-in for a file's title.
struct TitleHook {
    const WCHAR* filename;
    WCHAR* title;
    int32_t titleLength;
    int32_t length;  // seconds; set by the plug-in
};

// kFormatTitle: the player formats pattern into out. For each %tag% it asks
// tagFunction (with context); a value it receives is copied and then given
// back through releaseFunction.
using TagFunction = WCHAR*(__cdecl*)(const WCHAR* tag, void* context);
using ReleaseFunction = void(__cdecl*)(WCHAR* value);

struct TitleFormat {
    const WCHAR* pattern;
    void* context;
    WCHAR* out;
    int32_t outLength;
    TagFunction tagFunction;
    ReleaseFunction releaseFunction;
};

// What an unmatched % gives in a formatted title.
constexpr const wchar_t* kFormatSyntaxError = L"[SYNTAX ERROR IN FORMAT STRING]";

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(TreeItem) == 28);
static_assert(sizeof(LibraryItem) == 128);
static_assert(sizeof(PlaylistInfo) == 792);
static_assert(offsetof(LibraryItem, year) == 44);
#endif
static_assert(offsetof(LibraryItem, filename) == 0);

}  // namespace player
