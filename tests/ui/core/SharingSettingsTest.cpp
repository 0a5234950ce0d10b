// The sharing settings model: the folder list's rules, the iTunes warning,
// and what OK and Cancel store.
#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "ui/core/AccountSession.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/SharingSettingsDlg.h"

namespace desktop_test {
namespace {

// The cases pin how ComparePathPrefix treats paths. A trailing separator is ignored, a prefix
// counts only at a separator boundary ("/m/Music" does not lead "/m/Music2"), letter case matters,
// and the root leads every path.
TEST(ComparePathPrefix, SeparatorsAndLetterCase)
{
    const struct {
        const char* a;
        const char* b;
        int relation;
    } cases[] = {
        {"/m/Music", "/m/Music", kPathsEqual},
        {"/m/Music/", "/m/Music", kPathsEqual},
        {"/m/Music", "/m/Music/Rock", kPathALeadsB},
        {"/m/Music/Rock", "/m/Music", kPathBLeadsA},
        {"/m/Music", "/m/Music2", kPathsUnrelated},
        {"/m/Music2", "/m/Music", kPathsUnrelated},
        {"/m/music", "/m/Music", kPathsUnrelated},
        {"/", "/m/Music", kPathALeadsB},
        {"/m/Music", "/", kPathBLeadsA},
        {"/o", "/m/Music", kPathsUnrelated},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.relation, ComparePathPrefix(c.a, c.b)) << c.a << " " << c.b;
}

// Collects the item paths in list order, so the order is part of each comparison.
std::vector<std::string> Paths(const FolderSelectionCtrl& folders)
{
    std::vector<std::string> paths;
    for (const FolderSelectionCtrl::Item& item : folders.Items())
        paths.push_back(item.path);
    return paths;
}

// Fixture that starts the harness and logs in without a server, so the sharing-settings event
// reaches a session.
class SharingSettingsTest : public ::testing::Test {
protected:
    SharingSettingsTest()
    {
        h.Start();
        h.RunPending();
        h.LogInWithoutServer();
    }
    // Stores the paths as the new shared folders. The ASSERT only leaves this helper on failure;
    // the test itself goes on.
    void StoreFolders(const std::vector<std::string>& paths)
    {
        std::vector<TpnFilePath> folders;
        for (const std::string& path : paths)
            folders.push_back(TpnFilePath::FromNative(path));
        ASSERT_TRUE(h.Preferences().SetNewSharedFolders(folders));
    }
    // Reads the stored folders back as native paths. The result of the read is not checked.
    std::vector<std::string> StoredFolders()
    {
        std::vector<TpnFilePath> folders;
        (void)h.Preferences().GetNewSharedFolders(folders);
        std::vector<std::string> paths;
        for (const TpnFilePath& folder : folders)
            paths.push_back(folder.ToNative());
        return paths;
    }
    SharingSettingsDlg& Open()
    {
        h.main->OnAppEvent(APP_EVENT_SHARING_SETTINGS, 0);
        return *h.main->Session()->SharingSettings();
    }
    // at() throws if the dialog was never shown, which fails the test.
    RecordingView& View() { return *h.views.views.at(DesktopDialog::SharingSettings); }

    DesktopHarness h{NoServerSettings()};
};

TEST_F(SharingSettingsTest, AddingAFolderDropsTheFoldersInsideIt)
{
    StoreFolders({"/m/Music/Rock", "/o"});
    FolderSelectionCtrl& folders = Open().Folders();
    EXPECT_EQ((std::vector<std::string>{"/m/Music/Rock", "/o"}), Paths(folders));
    // The browsed /m/Music drops /m/Music/Rock, which lies inside it, and is added at the end. The
    // browser starts at the last item, /o.
    h.dialogs.browseAnswers = {std::string("/m/Music")};
    EXPECT_TRUE(folders.AddFolder());
    EXPECT_EQ("/o", h.dialogs.browsedFrom.at(0)) << "the browser starts at the last item";
    EXPECT_EQ((std::vector<std::string>{"/o", "/m/Music"}), Paths(folders));
    EXPECT_TRUE(folders.AddFolder("/m/Music2"));
    // A folder inside a listed one, or equal to one once the trailing separator is ignored, is
    // refused. /m/Music2 and /m/music are separate folders.
    EXPECT_FALSE(folders.AddFolder("/m/Music/Jazz"));
    EXPECT_FALSE(folders.AddFolder("/m/Music/"));
    EXPECT_TRUE(folders.AddFolder("/m/music")) << "letter case tells folders apart";
    EXPECT_EQ((std::vector<std::string>{"/o", "/m/Music", "/m/Music2", "/m/music"}), Paths(folders));
    // A cancelled browse adds nothing.
    h.dialogs.browseAnswers = {std::nullopt};
    EXPECT_FALSE(folders.AddFolder());
}

TEST_F(SharingSettingsTest, RemovingCheckedFolders)
{
    StoreFolders({"/a", "/b", "/c"});
    FolderSelectionCtrl& folders = Open().Folders();
    // With nothing checked the call fails and shows text 354.
    EXPECT_FALSE(folders.RemoveCheckedFolders());
    EXPECT_EQ(h.Text(354), h.boxes.shown.back().text);
    // Items 0 and 2 end checked. Item 1 is toggled twice, so it ends unchecked.
    folders.ToggleItem(0);
    folders.ToggleItem(2);
    folders.ToggleItem(1);
    folders.ToggleItem(1);
    // The first call meets the scripted Cancel and removes nothing. The second has no answer left
    // and removes the two checked items, leaving /b.
    h.boxes.answers = {kAnswerCancel};
    EXPECT_FALSE(folders.RemoveCheckedFolders());
    EXPECT_EQ(3u, folders.Items().size());
    EXPECT_TRUE(folders.RemoveCheckedFolders());
    EXPECT_EQ(h.Text(330), h.boxes.shown.back().text);
    EXPECT_EQ(std::vector<std::string>{"/b"}, Paths(folders));
}

TEST_F(SharingSettingsTest, TheITunesWarningNamesTenUncoveredFolders)
{
    std::vector<TpnFilePath> iTunes;
    // Twelve library folders, none covered by the default folder, so the warning lists the first
    // ten, then "..." and text 396.
    for (int i = 0; i < 12; ++i)
        iTunes.push_back(TpnFilePath::FromNative("/i/" + std::to_string(i)));
    ASSERT_TRUE(h.Preferences().SetITunesMusicFolders(iTunes));
    SharingSettingsDlg& dialog = Open();
    ASSERT_TRUE(dialog.Folders().DefaultOnly());
    ASSERT_EQ(1u, dialog.Folders().Items().size()) << "the default folder";
    // Cancelling the warning keeps the dialog open and stores neither the sharing mode nor any
    // folder.
    h.boxes.answers = {kAnswerCancel};
    dialog.OnOK();
    ASSERT_EQ(1u, h.boxes.shown.size());
    std::u16string expected = h.Text(395);
    for (int i = 0; i < 10; ++i)
        expected += u"\"  /i/" + desktop::ToUtf16(std::to_string(i)) + u"\n";
    expected += u"...\n" + h.Text(396);
    EXPECT_EQ(expected, h.boxes.shown[0].text);
    EXPECT_EQ(h.Text(394), h.boxes.shown[0].caption);
    EXPECT_TRUE(View().visible);
    EXPECT_EQ(-1, h.Int(u"Files Sharing")) << "a cancelled warning stores nothing";
    EXPECT_TRUE(StoredFolders().empty());
}

TEST_F(SharingSettingsTest, AListedFolderCoversTheITunesFoldersInsideIt)
{
    ASSERT_TRUE(h.Preferences().SetITunesMusicFolders(
        {TpnFilePath::FromNative("/m/Music/iTunes"), TpnFilePath::FromNative("/m/Music2")}));
    FolderSelectionCtrl& folders = Open().Folders();
    // /m/Music covers the first library folder, which lies inside it, but not /m/Music2. The
    // confirmation shows a box, and the Cancel answer makes it fail.
    ASSERT_TRUE(folders.AddFolder("/m/Music"));
    h.boxes.answers = {kAnswerCancel};
    EXPECT_FALSE(folders.ConfirmITunesFoldersCovered()) << "/m/Music does not cover /m/Music2";
    ASSERT_TRUE(folders.AddFolder("/m/Music2"));
    // Once both are covered, the confirmation passes without showing a box.
    const size_t boxes = h.boxes.shown.size();
    EXPECT_TRUE(folders.ConfirmITunesFoldersCovered());
    EXPECT_EQ(boxes, h.boxes.shown.size());
}

TEST_F(SharingSettingsTest, OkStoresTheChoiceAndOffersARestart)
{
    StoreFolders({"/m/Music"});
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Files Sharing", 0));
    SharingSettingsDlg& dialog = Open();
    EXPECT_EQ(0, dialog.sharingMode);
    EXPECT_TRUE(dialog.folderControlsEnabled);
    // Unchanged: closes without asking.
    dialog.OnOK();
    EXPECT_FALSE(View().visible);
    EXPECT_TRUE(h.boxes.shown.empty());
    // To the iTunes library: the folders go, both modes 1, a restart offered.
    h.main->OnAppEvent(APP_EVENT_SHARING_SETTINGS, 0);
    // Choosing the library disables the folder controls. With Cancel on the restart box the choice
    // is still stored, with both modes set to 1 and the folders cleared, while the dialog stays
    // open and no restart happens.
    dialog.OnShareITunesLibrary();
    EXPECT_FALSE(dialog.folderControlsEnabled);
    h.boxes.answers = {kAnswerCancel};
    dialog.OnOK();
    EXPECT_EQ(h.Text(398), h.boxes.shown.back().text);
    EXPECT_TRUE(View().visible) << "Cancel keeps the dialog, the choice is stored";
    EXPECT_EQ(1, h.Int(u"Files Sharing"));
    EXPECT_EQ(1, h.Int(u"Playlists Sharing"));
    EXPECT_TRUE(StoredFolders().empty());
    EXPECT_TRUE(h.peer.restarts.empty());
    // The second OK has no scripted answer left, so the restart runs without deleting data (false)
    // and the dialog closes.
    dialog.OnOK();
    EXPECT_EQ(std::vector<bool>{false}, h.peer.restarts);
    EXPECT_FALSE(View().visible);
}

TEST_F(SharingSettingsTest, FoldersModeNeedsFolders)
{
    SharingSettingsDlg& dialog = Open();
    dialog.OnShareFolders();
    // Folders mode with an empty list is refused with text 373, and nothing is stored.
    dialog.Folders().ClearFolders();
    dialog.OnOK();
    EXPECT_EQ(h.Text(373), h.boxes.shown.back().text);
    EXPECT_TRUE(View().visible);
    EXPECT_EQ(-1, h.Int(u"Files Sharing"));
    // With no sharing choice stored, Cancel shows a second box and the dialog stays open. Once a
    // choice is stored, Cancel closes it.
    dialog.OnCancel();
    EXPECT_EQ(2u, h.boxes.shown.size());
    EXPECT_TRUE(View().visible) << "no choice stored: Cancel refuses to close";
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Files Sharing", 2));
    dialog.OnCancel();
    EXPECT_FALSE(View().visible);
}

TEST_F(SharingSettingsTest, TheFirstRunStartsThePeer)
{
    h.SetString(u"Peer Location", "");
    // Rebuilds main with an empty location so the harness starts on its first run.
    h.main.reset();
    h.Start();
    h.RunPending();
    ASSERT_TRUE(h.main->FirstRun());
    h.LogInWithoutServer();
    SharingSettingsDlg& dialog = Open();
    ASSERT_TRUE(dialog.Folders().AddFolder("/m/Music"));
    // Cleared so that only the events posted by this OK are seen.
    h.windows.dispatched.clear();
    dialog.OnOK();
    EXPECT_FALSE(View().visible);
    EXPECT_TRUE(h.boxes.shown.empty());
    h.RunPending();
    const std::vector<int> events = h.windows.AppEvents();
    ASSERT_FALSE(events.empty());
    // On the first run, OK stores folders mode (0) and posts START_PEER without asking about a
    // restart.
    EXPECT_EQ(APP_EVENT_START_PEER, events.front());
    EXPECT_EQ(0, h.Int(u"Files Sharing"));
}

} // namespace
} // namespace desktop_test
