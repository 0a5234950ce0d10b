/*
 * Connects the sharing settings dialog's bound fields to the stored preferences. OnShowWindow
 * copies the stored mode into sharingMode and playlistMode and keeps them as the shown choice. The
 * share buttons rewrite both fields through SetSharingControls. OnOK stores the new choice and
 * compares it with the shown one to decide whether the peer must restart. Folder sharing saves the
 * folder list first and refuses an empty one, and OnCancel will not close while the stored
 * settings share nothing.
 */
#include "ui/core/SharingSettingsDlg.h"

#include "foundation/TpnFilePath.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/MainWindow.h"

namespace desktop {

SharingSettingsDlg::SharingSettingsDlg(MainWindow& mainWindow)
    : DialogController(mainWindow.Context().views, DesktopDialog::SharingSettings), _mainWindow(mainWindow),
      _context(mainWindow.Context()), _folders(mainWindow.Context())
{
}

void SharingSettingsDlg::Show()
{
    View().Centre();
    OnShowWindow();
    View().Show();
}

void SharingSettingsDlg::OnShowWindow()
{
    _shownSharingMode = _context.config.GetFilesSharing();
    // A library mode also shares that library's playlists, so the stored playlist setting is read
    // only for folder sharing.
    _shownPlaylistMode = _shownSharingMode == 1 || _shownSharingMode == 2 ? _shownSharingMode
                                                                          : _context.config.GetPlaylistsSharing();
    SetSharingControls(_shownSharingMode, _shownPlaylistMode);
    (void)_folders.LoadFolders();
    View().Refresh();
}

void SharingSettingsDlg::SetSharingControls(int mode, int playlists)
{
    sharingMode = mode;
    playlistMode = playlists;
    // Only folder sharing has a folder list and a playlist choice.
    folderControlsEnabled = mode == 0;
    View().Refresh();
}

void SharingSettingsDlg::OnShareITunesLibrary()
{
    SetSharingControls(1, 1);
}

void SharingSettingsDlg::OnShareWinampLibrary()
{
    SetSharingControls(2, 2);
}

void SharingSettingsDlg::OnShareFolders()
{
    SetSharingControls(0, _context.config.GetPlaylistsSharing());
}

void SharingSettingsDlg::RefuseEmptyFolders()
{
    (void)_context.boxes.Show(LoadResourceString(_context.texts, 373), LoadResourceString(_context.texts, 389),
                              kBoxIconError);
}

void SharingSettingsDlg::OnOK()
{
    UserPreferences& preferences = _context.Preferences();
    bool changed = false;
    // Modes 1 and 2 store the library as both the file source and the playlist source, and empty
    // the folder selection.
    if (sharingMode == 1 || sharingMode == 2) {
        (void)preferences.SetIntValue(u"Files Sharing", sharingMode);
        (void)_context.config.SetPlaylistsSharing(sharingMode);
        _folders.ClearFolders();
        changed = _shownSharingMode != sharingMode;
    } else {
        // The folders and the warning are settled before anything is
        // stored: a refusal leaves the former choice whole.
        const int saved = _folders.SaveFolders();
        // A negative result returns without a message and leaves the dialog open.
        if (saved < 0)
            return;
        if (saved == 0) {
            RefuseEmptyFolders();
            return;
        }
        // Any playlist value other than 1 or 2 is stored as 0, meaning no playlists.
        const int playlists = playlistMode == 1 || playlistMode == 2 ? playlistMode : 0;
        (void)preferences.SetIntValue(u"Files Sharing", 0);
        (void)_context.config.SetPlaylistsSharing(playlists);
        changed = _shownSharingMode != 0 || _shownPlaylistMode != playlists;
    }
    // On the first run the peer is started without a question. Otherwise a changed choice asks
    // before restarting the peer, and Cancel there leaves the dialog open with the choice already
    // stored.
    if (_mainWindow.FirstRun()) {
        _mainWindow.PostAppEvent(APP_EVENT_START_PEER);
        View().Hide();
    } else if (changed) {
        if (_context.boxes.Show(LoadResourceString(_context.texts, 398), u"Vizirivo Zivav", kBoxOkCancel) ==
            kAnswerOk) {
            _mainWindow.StartRestartPeerThread(false);
            View().Hide();
        }
    } else {
        View().Hide();
    }
}

void SharingSettingsDlg::OnCancel()
{
    const int sharing = _context.config.GetFilesSharing();
    std::vector<TpnFilePath> folders;
    (void)_context.Preferences().GetNewSharedFolders(folders);
    // This is judged on the stored settings, not on the controls: the dialog closes only when a
    // library or at least one folder is already shared.
    if (sharing == 1 || sharing == 2 || !folders.empty())
        View().Hide();
    else
        RefuseEmptyFolders();
}

} // namespace desktop
