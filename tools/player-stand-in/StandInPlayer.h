// A stand-in for the media player that loads library plug-ins, for tests: a
// real main window and library window with window procedures, driven by the
// caller's message loop. It loads a plug-in by full path, fills in the
// record's windows and instance, calls init, messages and quit, and answers
// the messages a plug-in sends the way the player does, logging each one.
//
// Built twice from the same sources: as a static Windows program
// (mingw-w64) and with wineg++.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/PlayerInterface.h"

namespace stand_in {

// One message a plug-in sent to a window of the player.
struct LoggedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct TreeNode {
    INT_PTR parentId = 0;
    std::u16string title;
    int32_t hasChildren = 0;
    int32_t imageIndex = 0;
};

// A transfer of items (drag feedback, drop, enqueue) as the player saw it.
struct Transfer {
    LPARAM code;
    int32_t type;
    int32_t count;
    int32_t enqueue;
};

class StandInPlayer {
public:
    StandInPlayer();
    ~StandInPlayer();
    StandInPlayer(const StandInPlayer&) = delete;
    StandInPlayer& operator=(const StandInPlayer&) = delete;

    [[nodiscard]] bool HasWindows() const { return _main && _library; }
    HWND MainWindow() const { return _main; }
    HWND LibraryWindow() const { return _library; }

    // Loading: LoadLibraryW by full path, then the record's one export.
    [[nodiscard]] bool Load(const std::u16string& modulePath);
    player::LibraryPlugin* Plugin() const { return _plugin; }
    HMODULE Module() const { return _module; }
    int Init();
    INT_PTR Message(int message, INT_PTR first = 0, INT_PTR second = 0, INT_PTR third = 0);
    void Quit();
    void Unload();

    // Runs the message loop (timers included) for about this long.
    void Pump(DWORD milliseconds);

    // ---- What the player answers ----
    // The ini path (code 334), in the player's code page.
    std::string iniPath;
    int32_t version = 0x5666;
    // The library the queries return, in order.
    std::vector<std::u16string> library;
    bool failQueries = false;
    // The player's playlists (code 0x182/0x183); without a count the
    // library answers none.
    std::vector<std::pair<std::u16string, std::u16string>> playlists;
    bool playlistsCounted = true;
    int32_t playlistLength = 0;

    // ---- What the player saw ----
    std::vector<LoggedMessage> log;
    std::vector<WPARAM> commands;
    std::vector<Transfer> transfers;
    std::vector<std::u16string> sendToLabels;
    // What each send-to entry carries, in the order of sendToLabels.
    std::vector<INT_PTR> sendToData;
    // The file names of the library items enqueued (type 6), in order.
    std::vector<std::u16string> enqueuedNames;
    std::vector<int32_t> playlistPositions;
    int preferencesOpened = 0;
    int32_t largestQueryMaximum = 0;
    // Result sets handed out and not yet released.
    int openResultSets = 0;
    // Values the tag callback gave and the release callback got back.
    int valuesReleased = 0;
    int valuesGiven = 0;

    // The tree: ids in order under each parent.
    std::map<INT_PTR, TreeNode> tree;
    std::vector<INT_PTR> ChildrenOf(INT_PTR parentId) const;
    std::u16string TitleOf(INT_PTR id) const;

    // Formats a title the way code 297 does (public for the tests).
    void FormatTitle(const player::TitleFormat& format);

    int CountLogged(HWND window, UINT message, LPARAM code) const;

private:
    static LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK libraryProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT answerPlayer(WPARAM wParam, LPARAM code);
    LRESULT answerLibrary(WPARAM wParam, LPARAM code);
    LRESULT treeMessage(WPARAM wParam, LPARAM code);
    LRESULT runQuery(player::LibraryQuery& query);
    void releaseQuery(player::LibraryQuery& query);
    INT_PTR insert(INT_PTR parentId, INT_PTR afterId, std::u16string title, int32_t hasChildren, int32_t imageIndex);
    void erase(INT_PTR id);

    HWND _main = nullptr;
    HWND _library = nullptr;
    HMODULE _module = nullptr;
    player::LibraryPlugin* _plugin = nullptr;
    // Children in order, per parent id.
    std::map<INT_PTR, std::vector<INT_PTR>> _children;
    INT_PTR _nextId = 1000;
    int32_t _nextImage = 8;
    std::string _iniAnswer;
};

// "C:\users\<user>\AppData\Roaming\Winamp\winamp.ini", as an installed player
// under this user has it.
std::string DefaultIniPath();

}  // namespace stand_in
