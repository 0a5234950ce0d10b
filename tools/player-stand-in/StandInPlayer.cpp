/*
 * Hosts a plugin DLL in place of the real player. The constructor creates a hidden main window and
 * a child library window, and their procedures find the object through GWLP_USERDATA. Load fetches
 * the plugin record through the module's export and hands it both windows, and Init, Message and
 * Quit forward to that record. Messages the plugin sends to the windows are logged and answered
 * from public fields the caller sets beforehand, and what the plugin does is recorded for the
 * caller to inspect afterwards. Library messages also drive an in-memory tree: tree maps an id to
 * its node, and _children maps a parent id to its ordered child ids.
 */
#include "StandInPlayer.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace stand_in {
namespace {

const wchar_t kMainClass[] = L"StandInPlayerMain";
const wchar_t kLibraryClass[] = L"StandInPlayerLibrary";

// Null until the constructor stores the pointer, so messages sent while CreateWindowW runs fall
// through to DefWindowProcW.
StandInPlayer* playerOf(HWND window)
{
    return reinterpret_cast<StandInPlayer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void registerClass(const wchar_t* name, WNDPROC procedure)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass);  // a second player finds the class registered
}

// Relies on char16_t and WCHAR both being 16-bit on Windows; the pointer is valid only while text
// lives unchanged.
const WCHAR* wide(const std::u16string& text)
{
    return reinterpret_cast<const WCHAR*>(text.c_str());
}

std::u16string fromWide(const WCHAR* text)
{
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// The first call measures the text including its terminator, so "abc" gives 4. The string is sized
// for that and trimmed by one after the second call. A failed measure gives 0, a one-character
// buffer and an empty result.
std::u16string fromAnsi(const char* text)
{
    if (!text)
        return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string result(length > 0 ? length : 1, u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<WCHAR*>(result.data()), length);
    result.resize(result.size() - 1);
    return result;
}

// size counts Char slots including the terminator. Wide titles are cut to fit, so "abcdef" with
// size 4 becomes "abc". Narrow ones go through WideCharToMultiByte, which fails when the buffer is
// too small, and the last slot is then set to a terminator so the buffer still ends.
template <typename Char>
void copyTitle(const std::u16string& title, Char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return;
    if constexpr (sizeof(Char) == 1) {
        const int written = WideCharToMultiByte(CP_ACP, 0, wide(title), -1, buffer, size, nullptr, nullptr);
        if (written == 0)
            buffer[size - 1] = '\0';
    } else {
        const size_t count = std::min(title.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, title.data(), count * sizeof(Char));
        buffer[count] = 0;
    }
}

template <typename Char>
std::u16string titleOf(const Char* title)
{
    if constexpr (sizeof(Char) == 1)
        return fromAnsi(title);
    else
        return fromWide(title);
}

// These are do-nothing skinning hooks; the library window hands out their addresses so the plugin
// has functions to call.
INT_PTR __cdecl skinHandleMessage(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

void __cdecl skinWindow(HWND) {}

}  // namespace

// Empty when the roaming application-data folder cannot be found.
std::string DefaultIniPath()
{
    char roaming[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming)))
        return {};
    return std::string(roaming) + "\\Winamp\\winamp.ini";
}

// The classes are registered before any window is made. Neither window is shown, and the library
// window is a child of the main one, so destroying the main window destroys it too.
StandInPlayer::StandInPlayer() : iniPath(DefaultIniPath())
{
    registerClass(kMainClass, mainProcedure);
    registerClass(kLibraryClass, libraryProcedure);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    _main = CreateWindowW(kMainClass, L"Stand-in player", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                          instance, nullptr);
    if (_main)
        SetWindowLongPtrW(_main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    _library = CreateWindowW(kLibraryClass, L"Library", WS_CHILD, 0, 0, 400, 300, _main, nullptr, instance, nullptr);
    if (_library)
        SetWindowLongPtrW(_library, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

StandInPlayer::~StandInPlayer()
{
    Unload();
    if (_main)
        DestroyWindow(_main);
}

// Any earlier module is freed first, and on any failure nothing stays loaded. The export is cast
// through void* to reach the function type.
bool StandInPlayer::Load(const std::u16string& modulePath)
{
    Unload();
    _module = LoadLibraryW(wide(modulePath));
    if (!_module)
        return false;
    const auto getPlugin = reinterpret_cast<player::GetLibraryPluginFunction>(
        reinterpret_cast<void*>(GetProcAddress(_module, player::kGetLibraryPluginExport)));
    _plugin = getPlugin ? getPlugin() : nullptr;
    if (!_plugin) {
        Unload();
        return false;
    }
    _plugin->mainWindow = _main;
    _plugin->libraryWindow = _library;
    _plugin->instance = _module;
    return true;
}

// Init, Message and Quit dereference the plugin record, so they may only be called after Load
// returned true.
int StandInPlayer::Init()
{
    return _plugin->init();
}

INT_PTR StandInPlayer::Message(int message, INT_PTR first, INT_PTR second, INT_PTR third)
{
    return _plugin->messageProc(message, first, second, third);
}

void StandInPlayer::Quit()
{
    _plugin->quit();
}

// _plugin was obtained from the module, so it is cleared together with it.
void StandInPlayer::Unload()
{
    if (_module)
        FreeLibrary(_module);
    _module = nullptr;
    _plugin = nullptr;
}

// Dispatches queued messages until at least the given time has passed, sleeping between batches
// until new input arrives or the rest of the time runs out. For example, with 500 ms and a message
// after 100 ms, it handles that message and then waits the remaining 400 ms.
void StandInPlayer::Pump(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

// Returns a copy; an unknown id, or one without children, gives an empty list.
std::vector<INT_PTR> StandInPlayer::ChildrenOf(INT_PTR parentId) const
{
    const auto found = _children.find(parentId);
    return found == _children.end() ? std::vector<INT_PTR>() : found->second;
}

std::u16string StandInPlayer::TitleOf(INT_PTR id) const
{
    const auto found = tree.find(id);
    return found == tree.end() ? std::u16string() : found->second.title;
}

int StandInPlayer::CountLogged(HWND window, UINT message, LPARAM code) const
{
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LoggedMessage& logged) {
        return logged.window == window && logged.message == message && logged.lParam == code;
    }));
}

// Player messages and WM_COMMAND are logged before they are handled; for a command only the low
// word of wParam, the command id, is kept.
LRESULT CALLBACK StandInPlayer::mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    StandInPlayer* self = playerOf(window);
    if (self && message == player::kPlayerMessage) {
        self->log.push_back({window, message, wParam, lParam});
        return self->answerPlayer(wParam, lParam);
    }
    if (self && message == WM_COMMAND) {
        self->log.push_back({window, message, wParam, lParam});
        self->commands.push_back(LOWORD(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK StandInPlayer::libraryProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    StandInPlayer* self = playerOf(window);
    if (self && message == player::kLibraryMessage) {
        self->log.push_back({window, message, wParam, lParam});
        return self->answerLibrary(wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT StandInPlayer::answerPlayer(WPARAM wParam, LPARAM code)
{
    switch (code) {
    case player::kGetVersion:
        return version;
    case player::kPlaylistLength:
        // One contract for both uses: the length, nothing changed.
        return playlistLength;
    case player::kPlaylistEntry:
        // An in-range index is given back as itself and anything else as 0: with playlistLength 3,
        // 2 gives 2 and 5 gives 0.
        return static_cast<LRESULT>(wParam) < playlistLength ? static_cast<LRESULT>(wParam) : 0;
    case player::kSetPlaylistPosition:
        playlistPositions.push_back(static_cast<int32_t>(wParam));
        return 0;
    case player::kFormatTitle: {
        auto* format = reinterpret_cast<player::TitleFormat*>(wParam);
        if (!format)
            return 0;
        FormatTitle(*format);
        // Answers with the caller's own output buffer, which now holds the formatted title.
        return reinterpret_cast<LRESULT>(format->out);
    }
    case player::kGetIniFile:
        // Kept in a member so the returned pointer stays valid after this call, until the next
        // such request or the player's end.
        _iniAnswer = iniPath;
        return reinterpret_cast<LRESULT>(_iniAnswer.c_str());
    case player::kOpenPreferences:
        ++preferencesOpened;
        return 0;
    default:
        return 0;
    }
}

// Text outside percent pairs is copied as it is. Each %tag% is replaced by what tagFunction
// returns for the tag, or by nothing when it returns null. For example, "%artist% - %title%" with
// values A and T gives "A - T", and "%%" asks for an empty tag.
void StandInPlayer::FormatTitle(const player::TitleFormat& format)
{
    if (!format.out || format.outLength <= 0)
        return;
    const std::u16string pattern = fromWide(format.pattern);
    std::u16string out;
    bool syntaxError = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            out += pattern[i];
            continue;
        }
        const size_t close = pattern.find(u'%', i + 1);
        if (close == std::u16string::npos) {
            syntaxError = true;
            break;
        }
        const std::u16string tag = pattern.substr(i + 1, close - i - 1);
        // i jumps to the closing percent, and the loop's increment then steps past it.
        i = close;
        WCHAR* value = format.tagFunction ? format.tagFunction(wide(tag), format.context) : nullptr;
        if (value) {
            ++valuesGiven;
            out += fromWide(value);
            if (format.releaseFunction) {
                format.releaseFunction(value);
                ++valuesReleased;
            }
        }
    }
    // A percent sign without a partner replaces the whole output with the syntax-error text;
    // values fetched before it still count.
    if (syntaxError)
        out = fromWide(reinterpret_cast<const WCHAR*>(player::kFormatSyntaxError));
    copyTitle(out, format.out, format.outLength);
}

LRESULT StandInPlayer::answerLibrary(WPARAM wParam, LPARAM code)
{
    switch (code) {
    case player::kTreeAddImage:
        // Image indexes are handed out in sequence, one per request.
        return _nextImage++;
    case player::kPlaylistCount:
        // Playlists stay invisible, to both counting and queries, until playlistsCounted is set.
        return playlistsCounted ? static_cast<LRESULT>(playlists.size()) : 0;
    case player::kPlaylistInfo: {
        auto* info = reinterpret_cast<player::PlaylistInfo*>(wParam);
        if (!info || !playlistsCounted || info->index < 0 || static_cast<size_t>(info->index) >= playlists.size())
            return 0;
        // The title and filename buffers are filled up to 128 and 260 characters, terminator
        // included.
        copyTitle(playlists[info->index].first, info->title, 128);
        copyTitle(playlists[info->index].second, info->filename, 260);
        return 1;
    }
    case player::kDragFeedback:
    case player::kDrop:
    case player::kEnqueue: {
        if (code == player::kEnqueue) {
            const auto* transfer = reinterpret_cast<const player::ItemListTransfer*>(wParam);
            if (transfer)
                transfers.push_back({code, transfer->type, transfer->count, transfer->enqueue});
            // Names are taken only for transfers of type 6, reading the items as LibraryItem
            // records.
            if (transfer && transfer->type == 6 && transfer->items)
                for (int32_t i = 0; i < transfer->count; ++i)
                    enqueuedNames.push_back(fromWide(static_cast<const player::LibraryItem*>(transfer->items)[i].filename));
        } else {
            const auto* target = reinterpret_cast<const player::DropTarget*>(wParam);
            if (target)
                transfers.push_back({code, target->type, 0, 0});
        }
        return 1;
    }
    case player::kAddSendTo: {
        const auto* entry = reinterpret_cast<const player::SendToEntry*>(wParam);
        if (entry) {
            sendToLabels.push_back(fromWide(entry->label));
            sendToData.push_back(entry->userData);
        }
        return 1;
    }
    case player::kSkinList:
    case player::kUnskinList:
        return 1;
    case player::kSkinningFunction:
        // wParam selects which hook is wanted; the answer is a function address or a stock font
        // handle, and an unknown request gives 0.
        switch (wParam) {
        case player::kSkinHandleMessage:
            return reinterpret_cast<LRESULT>(&skinHandleMessage);
        case player::kSkinDialogInit:
        case player::kSkinDialogDestroy:
        case player::kSkinListInit:
        case player::kSkinListDestroy:
            return reinterpret_cast<LRESULT>(&skinWindow);
        case player::kSkinFont:
            return reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
        default:
            return 0;
        }
    case player::kRunQuery:
        return wParam ? runQuery(*reinterpret_cast<player::LibraryQuery*>(wParam)) : 0;
    case player::kReleaseQuery:
        if (wParam)
            releaseQuery(*reinterpret_cast<player::LibraryQuery*>(wParam));
        return 0;
    default:
        return treeMessage(wParam, code);
    }
}

// openResultSets rises on every call, failed or not, and releaseQuery lowers it, so it counts the
// queries the plugin has not released. The results are cleared first, so a failed query hands out
// nothing to free.
LRESULT StandInPlayer::runQuery(player::LibraryQuery& query)
{
    largestQueryMaximum = std::max(largestQueryMaximum, query.maximumResults);
    ++openResultSets;
    query.results = {nullptr, 0, 0};
    if (failQueries)
        return 0;
    // At most maximumResults entries are returned, with a negative maximum treated as 0: 5 library
    // entries with a maximum of 3 give 3, and with -1 give 0. One item is still allocated for a
    // count of 0, so the array is never null on success.
    const size_t count = std::min(library.size(), static_cast<size_t>(std::max(query.maximumResults, 0)));
    auto* items = new (std::nothrow) player::LibraryItem[count > 0 ? count : 1]();
    if (!items)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        items[i].filename = new WCHAR[library[i].size() + 1];
        std::memcpy(items[i].filename, library[i].c_str(), (library[i].size() + 1) * sizeof(WCHAR));
    }
    query.results = {items, static_cast<int32_t>(count), static_cast<int32_t>(count)};
    return 1;
}

void StandInPlayer::releaseQuery(player::LibraryQuery& query)
{
    --openResultSets;
    // Frees what runQuery allocated; for a failed query the results are empty and nothing is
    // freed.
    for (int32_t i = 0; i < query.results.count; ++i)
        delete[] query.results.items[i].filename;
    delete[] query.results.items;
    query.results = {nullptr, 0, 0};
}

// Ids come from a counter and are never reused. The new id goes right after afterId among its
// siblings, or first when afterId is not one of them. For example, siblings [4, 7] with afterId 4
// give [4, new, 7], and with afterId 0 give [new, 4, 7].
INT_PTR StandInPlayer::insert(INT_PTR parentId, INT_PTR afterId, std::u16string title, int32_t hasChildren,
                              int32_t imageIndex)
{
    const INT_PTR id = _nextId++;
    tree[id] = {parentId, std::move(title), hasChildren, imageIndex};
    std::vector<INT_PTR>& siblings = _children[parentId];
    const auto after = std::find(siblings.begin(), siblings.end(), afterId);
    siblings.insert(after == siblings.end() ? siblings.begin() : after + 1, id);
    return id;
}

void StandInPlayer::erase(INT_PTR id)
{
    // Descendants are removed first, depth first; ChildrenOf returns a copy, so the recursion may
    // change _children while this loop runs.
    for (INT_PTR child : ChildrenOf(id))
        erase(child);
    _children.erase(id);
    const auto found = tree.find(id);
    if (found == tree.end())
        return;
    // The node is also taken out of its parent's list, so sibling walks no longer reach it.
    std::vector<INT_PTR>& siblings = _children[found->second.parentId];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    tree.erase(found);
}

LRESULT StandInPlayer::treeMessage(WPARAM wParam, LPARAM code)
{
    // Records of the char codes and of the wide ones share their layout up to
    // the title's type.
    auto* item = reinterpret_cast<player::TreeItem*>(wParam);
    auto* wideItem = reinterpret_cast<player::TreeItemWide*>(wParam);
    switch (code) {
    case player::kTreeAdd: {
        if (!item)
            return 0;
        const std::vector<INT_PTR> siblings = ChildrenOf(item->parentId);
        // Adding appends after the last existing sibling, or makes the node the first child when
        // there is none.
        item->id = insert(item->parentId, siblings.empty() ? 0 : siblings.back(), titleOf(item->title),
                          item->hasChildren, item->imageIndex);
        return item->id;
    }
    case player::kTreeInsertAfter:
    case player::kTreeInsertAfterWide: {
        if (!item)
            return 0;
        // id holds the sibling to insert after (0: first); it receives the new id.
        const std::u16string title = code == player::kTreeInsertAfter ? titleOf(item->title) : titleOf(wideItem->title);
        item->id = insert(item->parentId, item->id, title, item->hasChildren, item->imageIndex);
        return item->id;
    }
    case player::kTreeUpdate:
    case player::kTreeUpdateWide: {
        if (!item || !tree.count(item->id))
            return 0;
        TreeNode& node = tree[item->id];
        node.title = code == player::kTreeUpdate ? titleOf(item->title) : titleOf(wideItem->title);
        node.hasChildren = item->hasChildren;
        node.imageIndex = item->imageIndex;
        return 1;
    }
    case player::kTreeTitle:
    case player::kTreeTitleWide:
        if (!item || !tree.count(item->id))
            return 0;
        // The title is copied into the caller's buffer of titleLength characters, narrow or wide
        // according to the message.
        if (code == player::kTreeTitle)
            copyTitle(tree[item->id].title, item->title, item->titleLength);
        else
            copyTitle(tree[item->id].title, wideItem->title, wideItem->titleLength);
        return 1;
    case player::kTreeFirstChild: {
        const std::vector<INT_PTR> children = ChildrenOf(static_cast<INT_PTR>(wParam));
        // wParam is the parent id; the answer is 0 when it has no children.
        return children.empty() ? 0 : children.front();
    }
    case player::kTreeNextSibling: {
        const auto found = tree.find(static_cast<INT_PTR>(wParam));
        if (found == tree.end())
            return 0;
        const std::vector<INT_PTR> siblings = ChildrenOf(found->second.parentId);
        const auto at = std::find(siblings.begin(), siblings.end(), found->first);
        // The node is always in its parent's list, because insert and erase change both together;
        // the last sibling gives 0.
        return at + 1 < siblings.end() ? *(at + 1) : 0;
    }
    case player::kTreeWindowOf:
        // The stand-in's tree has no view windows.
        return 0;
    case player::kTreeDelete:
        if (!tree.count(static_cast<INT_PTR>(wParam)))
            return 0;
        // Deleting also removes the whole subtree below the node.
        erase(static_cast<INT_PTR>(wParam));
        return 1;
    default:
        return 0;
    }
}

}  // namespace stand_in
