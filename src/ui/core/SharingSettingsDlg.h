// The sharing settings dialog's controller: share the iTunes library, the
// Winamp library, or chosen folders with a playlist source; stores the
// sharing preferences the peer reads at its start and offers to restart
// the peer when the choice changed. The view binds the public fields.
//
// Thread rule: window thread only.
#pragma once

#include "ui/core/DialogController.h"
#include "ui/core/FolderSelection.h"

namespace desktop {

class MainWindow;
struct DesktopContext;

class SharingSettingsDlg : public DialogController {
public:
    explicit SharingSettingsDlg(MainWindow& mainWindow);

    // Reloads the preferences and the folders, centres and shows.
    void Show();
    void OnShowWindow();
    // Mode: 0 folders, 1 iTunes, 2 Winamp; playlists: 0 none, 1 iTunes, 2 Winamp.
    void SetSharingControls(int mode, int playlists);
    void OnShareITunesLibrary();
    void OnShareWinampLibrary();
    void OnShareFolders();
    void OnOK();
    void OnCancel();

    FolderSelectionCtrl& Folders() { return _folders; }

    int sharingMode = 0;
    int playlistMode = 1;
    // The folder list, its label, its buttons and the playlist buttons.
    bool folderControlsEnabled = true;

private:
    void RefuseEmptyFolders();

    MainWindow& _mainWindow;
    DesktopContext& _context;
    FolderSelectionCtrl _folders;
    int _shownSharingMode = -1;
    int _shownPlaylistMode = -1;
};

} // namespace desktop
