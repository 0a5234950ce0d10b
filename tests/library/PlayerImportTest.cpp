#include <filesystem>

#include "PlayerLibraryFiles.h"
#include "ScanFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class PlayerImportTest : public ScanTest {
protected:
    PlayerImportTest() : _libraryFile(TheConfig->ITunesLibraryFile().ToNative())
    {
        std::filesystem::create_directories(std::filesystem::path(_libraryFile).parent_path());
    }

    std::unique_ptr<LocalFileDatabase> OpenSharing(int files, int playlists)
    {
        SetSharing(files, playlists);
        std::unique_ptr<LocalFileDatabase> database = Open();
        database->SetScanServices(_services);
        return database;
    }

    // Writes the library anew, dated later than the one imported before.
    void WriteLibrary(const std::vector<std::pair<uint32_t, std::string>>& tracks,
                      const std::vector<ITunesPlaylist>& playlists)
    {
        const bool existed = std::filesystem::exists(_libraryFile);
        WriteTextFile(_libraryFile, ITunesLibraryXml(tracks, playlists));
        if (existed)
            ShiftModificationTime(_libraryFile, ++_generation);
    }

    // The XFILES ids of a live playlist's live entries, in LISTITEMS order.
    std::vector<std::string> Entries(const std::string& name) const
    {
        std::vector<std::string> handles;
        const int64_t count = Query("select count(*) from LISTITEMS i join LISTS l on i.ListId = l.Id where l.Name = '" +
                                    name + "' and l.RevisionDeleted is null and i.RevisionDeleted is null");
        for (int64_t n = 0; n < count; ++n) {
            const int64_t fileId = Query("select i.XFileId from LISTITEMS i join LISTS l on i.ListId = l.Id where "
                                         "l.Name = '" + name + "' and l.RevisionDeleted is null and i.RevisionDeleted "
                                         "is null order by i.Id limit 1 offset " + std::to_string(n));
            handles.push_back(std::to_string(fileId));
        }
        return handles;
    }
    int64_t FileId(const std::string& condition) const
    {
        return Query("select Id from XFILES where RevisionDeleted is null and " + condition);
    }
    // The ids of the live rows of these handles.
    std::vector<std::string> Ids(const std::vector<std::string>& handles) const
    {
        std::vector<std::string> ids;
        for (const std::string& handle : handles)
            ids.push_back(std::to_string(FileId("FileHandle = '" + handle + "'")));
        return ids;
    }
    int64_t LivePlaylists(const std::string& name) const
    {
        return Query("select count(*) from LISTS where RevisionDeleted is null and Name = '" + name + "'");
    }
    void ExpectRevisionIsTheLastRow(LocalFileDatabase& database) const
    {
        EXPECT_EQ(static_cast<int64_t>(database.GetCurrentRevision()), Query("select max(Revision) from REVISIONS"));
    }

    std::string _libraryFile;
    int _generation = 0;
};

TEST_F(PlayerImportTest, PlaylistsOfTheSharedFoldersAreResolvedAgainstTheRoots)
{
    const std::string a = MakeFile("a.mp3");
    const std::string b = MakeFile("sub/b.mp3");
    const std::string outside = _home.File("outside.mp3");
    WriteTextFile(outside, "x");
    WriteLibrary({{1, FileUrl(a)}, {2, FileUrl(b)}, {3, FileUrl(outside)}},
                 {{"Mix", {1, 3, 2, 1}}, {"Outside", {3}}, {"Library", {1, 2, 3}}});
    SetSharedFolders({_music});
    auto database = OpenSharing(0, 1);
    LogCapture capture;
    database->Process();
    EXPECT_EQ(capture.CountContaining("Local file scan successful"), 1u);
    EXPECT_EQ(capture.CountContaining("LocalFileDatabase::importFilesAndOrPlaylists(): parse ok, found 2 results and "
                                      "took "),
              1u);
    EXPECT_EQ(capture.Count("LocalFileDatabase::importPlaylists(): ignoring file <" + outside + "> for playlist <Mix>"),
              1u);
    EXPECT_EQ(Entries("Mix"), Ids({"a.mp3", "sub/b.mp3", "a.mp3"}));
    EXPECT_EQ(LivePlaylists("Outside"), 0);
    EXPECT_EQ(Query("select count(*) from LISTS"), 1);
    // Shared folders: no file of the player's library is a row of its own.
    EXPECT_EQ(LiveRows("RootId = 0"), 0);
    ExpectRevisionIsTheLastRow(*database);

    // The next pass waits for the import interval; an unchanged library is
    // not parsed again.
    capture.Clear();
    database->Process();
    ASSERT_TRUE(database->importFilesAndOrPlaylists(false, true));
    EXPECT_EQ(capture.CountContaining("parse ok"), 0u);

    // A playlist whose every entry is unresolved goes.
    WriteLibrary({{1, FileUrl(a)}, {3, FileUrl(outside)}}, {{"Mix", {3}}});
    ASSERT_TRUE(database->importFilesAndOrPlaylists(false, true));
    EXPECT_EQ(LivePlaylists("Mix"), 0);
    EXPECT_EQ(Query("select count(*) from LISTITEMS where RevisionDeleted is null"), 0);
    ExpectRevisionIsTheLastRow(*database);
}

TEST_F(PlayerImportTest, PlayerTracksAreOneFullUpdateUnderRootZero)
{
    const std::string a = MakeFile("a.mp3");
    const std::string b = MakeFile("b c.mp3");
    const std::string d = MakeFile("d.mp3");
    WriteLibrary({{1, FileUrl(a)}, {2, FileUrl(b)}, {3, FileUrl(d)}, {4, FileUrl(_music + "/missing.mp3")}},
                 {{"Order", {1, 2, 3}}, {"Old name", {3, 1}}});
    auto database = OpenSharing(1, 1);
    LogCapture capture;
    database->Process();
    EXPECT_EQ(capture.CountContaining("Local file scan successful after"), 1u);
    EXPECT_EQ(LiveRows("RootId = 0"), 3);
    EXPECT_EQ(LiveRows("RootId = 0 and FileHandle = '" + b + "' and DisplayPath = ''"), 1);
    EXPECT_EQ(Entries("Order"), Ids({a, b, d}));
    EXPECT_EQ(Entries("Old name"), Ids({d, a}));
    ExpectRevisionIsTheLastRow(*database);

    // Renamed: retired under the old name, added with all entries under the
    // new one. Moved: the stored entries from the first mismatch on that do
    // not match in sequence are retired and the rest appended again.
    const int64_t before = Query("select count(*) from LISTITEMS");
    WriteLibrary({{1, FileUrl(a)}, {2, FileUrl(b)}, {3, FileUrl(d)}}, {{"Order", {2, 1, 3}}, {"New name", {3, 1}}});
    ASSERT_TRUE(database->importFilesAndOrPlaylists(true, true));
    EXPECT_EQ(LivePlaylists("Old name"), 0);
    EXPECT_EQ(Entries("New name"), Ids({d, a}));
    EXPECT_EQ(Entries("Order"), Ids({b, a, d}));
    // Order: a retired (b kept), d retired, a and d appended; New name: two.
    EXPECT_EQ(Query("select count(*) from LISTITEMS") - before, 4);
    EXPECT_EQ(Query("select count(*) from LISTITEMS where RevisionDeleted is not null"), 4);
    ExpectRevisionIsTheLastRow(*database);

    // A broken library retires nothing.
    const unsigned int revision = database->GetCurrentRevision();
    WriteTextFile(_libraryFile, ITunesLibraryXml({{1, FileUrl(a)}}, {}).substr(0, 200));
    ShiftModificationTime(_libraryFile, 100);
    capture.Clear();
    EXPECT_FALSE(database->importFilesAndOrPlaylists(true, true));
    EXPECT_EQ(capture.Count("ITunesImporter::Scan(): failed"), 1u);
    EXPECT_EQ(capture.CountContaining("LocalFileDatabase::importFilesAndOrPlaylists(): parse FAILED in "), 1u);
    EXPECT_EQ(database->GetCurrentRevision(), revision);
    EXPECT_EQ(LiveRows("RootId = 0"), 3);
    EXPECT_EQ(Entries("Order"), Ids({b, a, d}));
}

// Item changes are cut into revisions of the playlist item limit (1024
// here); a cut filled exactly leaves no revision open.
TEST_F(PlayerImportTest, CutRevisionsKeepTheRevisionOnTheLastRow)
{
    const std::string a = MakeFile("a.mp3");
    for (size_t items : {1024u, 1025u, 2048u}) {
        std::filesystem::remove(DatabaseFile());
        auto database = OpenSharing(1, 1);
        WriteLibrary({{1, FileUrl(a)}}, {{"Long", std::vector<uint32_t>(items, 1)}});
        const int64_t rowsBefore = Query("select count(*) from REVISIONS");
        ASSERT_TRUE(database->importFilesAndOrPlaylists(true, true));
        EXPECT_EQ(static_cast<size_t>(Query("select count(*) from LISTITEMS where RevisionDeleted is null")), items);
        // File rows, the playlist, then the items in cuts.
        EXPECT_EQ(Query("select count(*) from REVISIONS") - rowsBefore, 2 + static_cast<int64_t>((items + 1023) / 1024))
            << items;
        EXPECT_EQ(Query("select max(PlaylistItemAdditions) from REVISIONS"), 1024);
        ExpectRevisionIsTheLastRow(*database);
        // Nothing is written with a revision that has no row.
        EXPECT_EQ(Query("select count(*) from LISTITEMS where RevisionAdded > (select max(Revision) from REVISIONS)"),
                  0);
        database.reset();
    }
}

TEST_F(PlayerImportTest, OneFileSpelledSeveralWaysIsOneRow)
{
    const std::string c = MakeFile("a/c.mp3");
    MakeFolder("a/b");
    WriteLibrary({{1, FileUrl(c)}, {2, FileUrl(_music + "/a/./b/../c.mp3")}, {3, FileUrl(_music + "//a//c.mp3")}},
                 {{"Mix", {1, 2, 3}}});
    auto database = OpenSharing(1, 1);
    ASSERT_TRUE(database->importFilesAndOrPlaylists(true, true));
    EXPECT_EQ(LiveRows("RootId = 0"), 1);
    EXPECT_EQ(LiveRows("RootId = 0 and FileHandle = '" + c + "'"), 1);
    const std::string id = std::to_string(FileId("FileHandle = '" + c + "'"));
    EXPECT_EQ(Entries("Mix"), (std::vector<std::string>{id, id, id}));
}

// A file made before the playlist look-ups had indexes gains them when opened.
TEST_F(PlayerImportTest, AnOlderFileGainsThePlaylistIndexes)
{
    OpenSharing(1, 1).reset();
    Execute("drop index LISTS_NAME_INDEX");
    Execute("drop index LISTITEMS_LISTID_INDEX");
    auto database = OpenSharing(1, 1);
    EXPECT_EQ(Query("select count(*) from sqlite_master where type = 'index' and name in ('LISTS_NAME_INDEX', "
                    "'LISTITEMS_LISTID_INDEX')"),
              2);
}

TEST_F(PlayerImportTest, ShutdownInTheTrackListLeavesTheLaterTracksUntouched)
{
    std::vector<std::pair<uint32_t, std::string>> tracks;
    TrackLocations locations;
    for (uint32_t id = 1; id <= 5; ++id) {
        const std::string path = MakeFile(std::to_string(id) + ".mp3");
        tracks.emplace_back(id, FileUrl(path));
        locations[id] = path;
    }
    auto database = OpenSharing(1, 1);
    _readers.onRead = [this](const std::string& path) {
        if (path.find("/2.mp3") != std::string::npos)
            _owner.Shutdown();
    };
    EXPECT_FALSE(database->importFileList(locations));
    EXPECT_EQ(_readers.reads, 2);
    EXPECT_EQ(LiveRows(), 0);
    EXPECT_EQ(database->GetCurrentRevision(), 1u);
    // The pass does not import once shutdown is requested.
    WriteLibrary(tracks, {});
    LogCapture capture;
    database->Process();
    EXPECT_EQ(capture.CountContaining("parse"), 0u);
}

} // namespace
} // namespace library_test
