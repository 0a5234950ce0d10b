/*
 * Exercises the local file database through its public calls and through raw SQL on its file. The
 * tests cover creating a new database, refusing every call before initialisation, a full update
 * whose rows are read back field by field as a delta, display-path joining, and lookups from id to
 * path and from path to id. Most tests open the database through the LibraryTest fixture, which
 * sets the sharing types, scans roots from FoundFile lists and runs count queries. Log lines are
 * checked with LogCapture so that calls which only return 0 or false can be told apart.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "library/DisplayPath.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

// Every music field set, none to its default.
XMusic everyMusicField()
{
    // Each field gets a value unlike its default, so a column that is dropped or swapped reads
    // back differently. The time is above the largest signed 32-bit value, which checks that it is
    // kept unsigned, and the album ends in a four-byte UTF-8 sequence.
    XMusic music;
    music.transcodingtype = XFILE_TRANSCODING_EXPECTED;
    music.channels = 1;
    music.kind = 3;
    music.name = "It's";
    music.album = "Album \xF0\x9F\x8E\xB5";
    music.artist = "Artist";
    music.composer = "Composer";
    music.comment = "Comment";
    music.description = "Description";
    music.genre = "Genre";
    music.year = 1999;
    music.time = 3000000000u;
    music.starttime = 5;
    music.stoptime = 6;
    music.trackcount = 12;
    music.tracknumber = 3;
    music.disccount = 2;
    music.discnumber = 1;
    music.compilation = 1;
    music.bitrate = 320;
    music.samplerate = 44100;
    music.userrating = 80;
    music.bpm = 120;
    music.eqpreset = "Rock";
    music.relativevolume = 7;
    music.datakind = 1;
    music.dataurl = "http://example.invalid/a";
    return music;
}

class FileDatabaseTest : public LibraryTest {};

TEST_F(FileDatabaseTest, NewDatabaseStartsAtRevisionOneWithItsTablesAndSharingTypes)
{
    // Both sharing types are set to 0 before opening, so the CONFIGS check below can see them
    // copied into the new database.
    SetSharing(0, 0);
    LogCapture capture;
    auto database = Open();
    EXPECT_TRUE(capture.Has("SERVER DATABASE current revision: 1"));
    EXPECT_TRUE(capture.Has("Server database:  initializing tables (new database)"));
    // The new database starts at revision 1 yet has no REVISIONS row for it, as the count below
    // shows.
    EXPECT_EQ(database->GetCurrentRevision(), 1u);
    EXPECT_NE(database->GetDatabaseSignature(), 0);
    EXPECT_EQ(Query("select count(*) from REVISIONS"), 0);
    EXPECT_EQ(Query("select count(*) from sqlite_master where type = 'table' and name in ('CONFIGS', 'REVISIONS', "
                    "'XFILES', 'ROOTS', 'LISTS', 'LISTITEMS')"),
              6);
    // The index over root id and file handle is created together with the tables.
    EXPECT_EQ(Query("select count(*) from sqlite_master where name = 'XFILES_ROOTID_FILEHANDLE_INDEX'"), 1);
    EXPECT_EQ(Query("select count(*) from CONFIGS where FileSharingType = 0 and PlaylistSharingType = 0"), 1);

    // Cleared so that the count below sees only what the two repeated Initialize calls log.
    capture.Clear();
    EXPECT_TRUE(database->Initialize()) << "initialised once; later calls succeed at once";
    // Calling the base-class version by name also returns true, and the two repeated calls
    // together log the warning exactly once.
    EXPECT_TRUE(database->FileDatabase::Initialize());
    EXPECT_EQ(capture.Count("SERVER DATABASE: Initialize() invoked more than once"), 1u);
}

TEST_F(FileDatabaseTest, OperationsBeforeInitializationFail)
{
    // Built directly rather than through the fixture's Open, so Initialize never runs.
    LocalFileDatabase database(TpnFilePath::FromNative(_databaseFolder), kServerPeer, &_owner, 30, 30, 256);
    LogCapture capture;
    bool wasEmpty = true;
    TpnFilePath path;
    XmlBuffer buffer;
    // BeginFullUpdate fails and also turns wasEmpty from true to false, so a caller never sees a
    // stale true.
    EXPECT_FALSE(database.BeginFullUpdate(wasEmpty));
    EXPECT_FALSE(wasEmpty);
    EXPECT_FALSE(database.AddRootDirectory(TpnFilePath::FromNative("/m/Music")));
    EXPECT_FALSE(database.RootDeletionUpdate(TpnFilePath::FromNative("/m/Music")));
    EXPECT_FALSE(database.GetFilePathById(1, path));
    EXPECT_EQ(database.GetXFileIdByPath("/m/Music/a.mp3", false), 0u);
    // ProvideDelta fails and leaves the buffer's data null, so the caller has nothing to free.
    EXPECT_FALSE(database.ProvideDelta(nullptr, buffer, 0));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_FALSE(std::filesystem::exists(DatabaseFile())) << "nothing opened the file";
}

TEST_F(FileDatabaseTest, RowsComeBackAsTheyWereRecorded)
{
    auto database = Open();
    ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/Music")));
    const int root = database->GetRootIdByDirectory(TpnFilePath::FromNative("/m/Music"));
    ASSERT_GT(root, 0);

    // A quote and a character outside the basic plane in the texts, a display
    // path of two components and one of none, and every music field.
    auto song = std::make_unique<XFile>();
    song->displayName = "Don't \xF0\x9F\x8E\xB5.mp3";
    song->displayPath = {"A", "B"};
    song->size = 4000000;
    song->fileType = FILETYPE_MP3;
    song->usage = XFILE_USAGE_NONE;
    song->dateCreated = 1100000000;
    // dateModified also lies above the signed 32-bit range, like the music time.
    song->dateModified = 4000000000u;
    song->isMusic = true;
    song->music = everyMusicField();
    auto art = std::make_unique<XFile>();
    art->displayName = "AlbumArtSmall.jpg";
    art->usage = XFILE_USAGE_SMALL_ALBUM_ART_FOR_DIRECTORY_CONTENT;
    art->fileType = FILETYPE_UNKNOWN;
    // Copies are taken before the unique pointers are moved into the database, so the read-back
    // rows have something to be compared against.
    const XFile expectedSong = *song;
    const XFile expectedArt = *art;

    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    EXPECT_TRUE(wasEmpty);
    // Each file is stored with its own handle string, which here differs from its display name.
    ASSERT_TRUE(database->AddOrUpdateFile(std::move(song), root, "A/B/Don't.mp3"));
    ASSERT_TRUE(database->AddOrUpdateFile(std::move(art), root, "AlbumArtSmall.jpg"));
    ASSERT_TRUE(database->EndFullUpdate());
    // The display path is stored joined on '|', and the single quote in the query is doubled as
    // SQL requires.
    EXPECT_EQ(Query("select count(*) from XFILES where DisplayPath = 'A|B' and MusicName = 'It''s'"), 1);
    // A display path with no components is stored as an empty string, and a file that is not music
    // leaves its music columns null.
    EXPECT_EQ(Query("select count(*) from XFILES where DisplayPath = '' and MusicName is null"), 1);

    XFileSetDelta delta;
    // Reading from revision 0 returns every row added since the start, in the order the rows were
    // added. The song comes first with id 1, because AddRootDirectory wrote no XFILES row before
    // it.
    database->ReadDeltaFromDatabase(0, delta);
    ASSERT_NE(delta.addedFiles, nullptr);
    ASSERT_EQ(delta.addedFiles->size(), 2u);
    const XFile& readSong = (*delta.addedFiles)[0];
    const XFile& readArt = (*delta.addedFiles)[1];
    EXPECT_EQ(readSong.id, 1u);
    EXPECT_EQ(readSong.displayName, expectedSong.displayName);
    EXPECT_EQ(readSong.displayPath, expectedSong.displayPath);
    EXPECT_EQ(readSong.size, expectedSong.size);
    EXPECT_EQ(readSong.dateCreated, expectedSong.dateCreated);
    EXPECT_EQ(readSong.dateModified, expectedSong.dateModified);
    EXPECT_EQ(readSong.fileType, FILETYPE_MP3);
    ASSERT_TRUE(readSong.isMusic);
    const XMusic& m = readSong.music;
    const XMusic& music = expectedSong.music;
    EXPECT_EQ(m.transcodingtype, music.transcodingtype);
    EXPECT_EQ(m.channels, music.channels);
    EXPECT_EQ(m.kind, music.kind);
    EXPECT_EQ(m.name, music.name);
    EXPECT_EQ(m.album, music.album);
    EXPECT_EQ(m.artist, music.artist);
    EXPECT_EQ(m.composer, music.composer);
    EXPECT_EQ(m.comment, music.comment);
    EXPECT_EQ(m.description, music.description);
    EXPECT_EQ(m.genre, music.genre);
    EXPECT_EQ(m.year, music.year);
    EXPECT_EQ(m.time, music.time);
    EXPECT_EQ(m.starttime, music.starttime);
    EXPECT_EQ(m.stoptime, music.stoptime);
    EXPECT_EQ(m.trackcount, music.trackcount);
    EXPECT_EQ(m.tracknumber, music.tracknumber);
    EXPECT_EQ(m.disccount, music.disccount);
    EXPECT_EQ(m.discnumber, music.discnumber);
    EXPECT_EQ(m.compilation, music.compilation);
    EXPECT_EQ(m.bitrate, music.bitrate);
    EXPECT_EQ(m.samplerate, music.samplerate);
    EXPECT_EQ(m.userrating, music.userrating);
    EXPECT_EQ(m.bpm, music.bpm);
    EXPECT_EQ(m.eqpreset, music.eqpreset);
    EXPECT_EQ(m.relativevolume, music.relativevolume);
    EXPECT_EQ(m.datakind, music.datakind);
    EXPECT_EQ(m.dataurl, music.dataurl);
    EXPECT_EQ(readArt.displayName, expectedArt.displayName);
    // The empty display path comes back as an empty component list, not as one empty component.
    EXPECT_TRUE(readArt.displayPath.empty());
    EXPECT_EQ(readArt.usage, XFILE_USAGE_SMALL_ALBUM_ART_FOR_DIRECTORY_CONTENT);
    EXPECT_FALSE(readArt.isMusic);
}

TEST(DisplayPath, JoinsAndSplitsOnTheBar)
{
    // The cases include the empty list, an empty component at each end and non-ASCII text; each
    // must come through a join followed by a split unchanged.
    const std::vector<std::vector<std::string>> cases = {{}, {"A"}, {"A", "B"}, {"", "x", ""}, {"Don't", "\xC3\xA9"}};
    for (const auto& components : cases)
        EXPECT_EQ(SplitDisplayPath(JoinDisplayPath(components)), components) << JoinDisplayPath(components);
    EXPECT_EQ(JoinDisplayPath({"A", "B"}), "A|B");
    // An empty list joins to an empty string, the same form the database stores for a file with no
    // display path.
    EXPECT_EQ(JoinDisplayPath({}), "");
}

TEST_F(FileDatabaseTest, FilePathsByIdIncludeRetiredRowsButNotFoldersOrRoots)
{
    SetSharing(0, 0);
    auto database = Open();
    ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/Music")));
    ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/Other")));
    const int music = database->GetRootIdByDirectory(TpnFilePath::FromNative("/m/Music"));
    const int other = database->GetRootIdByDirectory(TpnFilePath::FromNative("/m/Other"));
    // Ids follow list order: 1 is the Music root's own row with an empty handle, 2 the sub folder,
    // 3 sub/a.mp3 and 4 b.mp3, then 5 c.mp3 under Other.
    const std::vector<FoundFile> musicFiles = {{"", 0, 0, true}, {"sub", 0, 0, true}, {"sub/a.mp3"}, {"b.mp3"}};
    ASSERT_TRUE(Scan(*database, {{music, musicFiles}, {other, {{"c.mp3"}}}}));
    // b.mp3 changes: its first row (id 4) is retired, a new one added.
    std::vector<FoundFile> changed = musicFiles;
    // Only the modified time changes, which is enough for the rescan to treat b.mp3 as changed.
    changed.back().modified = 2000;
    ASSERT_TRUE(Scan(*database, {{music, changed}, {other, {{"c.mp3"}}}}));
    // Revision 1 is the new database and the first scan makes revision 2, so the rescan that
    // retires id 4 is revision 3.
    ASSERT_EQ(Query("select RevisionDeleted from XFILES where Id = 4"), 3);
    // Removing Other leaves row 5 with no root directory from which to build its path.
    ASSERT_TRUE(database->RootDeletionUpdate(TpnFilePath::FromNative("/m/Other")));

    struct Case {
        unsigned int id;
        bool found;
        const char* path;
    };
    const Case cases[] = {
        {3, true, "/m/Music/sub/a.mp3"},
        {4, true, "/m/Music/b.mp3"}, // retired
        {1, false, ""},              // the root's own row
        {2, false, ""},              // a folder
        {5, false, ""},              // its root was removed
        {99, false, ""},             // unknown
    };
    for (const Case& c : cases) {
        // The path starts out non-empty so that each failing case shows it is cleared to empty.
        TpnFilePath path = TpnFilePath::FromNative("/stale");
        int fileType = -1;
        EXPECT_EQ(database->GetFilePathById(c.id, path, &fileType), c.found) << c.id;
        EXPECT_EQ(path.ToNative(), c.path) << c.id;
    }
    LogCapture capture;
    TpnFilePath path;
    int fileType = 0;
    int channels = 0;
    // The start value of -1 shows that sampleRate is written even for a file that has no music
    // information.
    int sampleRate = -1;
    EXPECT_TRUE(database->GetFilePathById(3, path, &fileType, &channels, &sampleRate));
    EXPECT_EQ(fileType, FILETYPE_MP3);
    EXPECT_EQ(sampleRate, 0) << "no music information";
    EXPECT_FALSE(database->GetFilePathById(5, path));
    // Each failure logs the root id and file id involved, which tells a missing root apart from a
    // row that is a folder.
    EXPECT_TRUE(capture.Has("LocalFileDatabase::GetFilePathById(): failed to retrieve root directory for rootId=" +
                            std::to_string(other) + " (fileId=5)"));
    EXPECT_FALSE(database->GetFilePathById(2, path));
    EXPECT_TRUE(capture.Has(
        "LocalFileDatabase::GetFilePathById(): failed to retrieve XFILE for fileId=2 (rootId=" +
        std::to_string(music) + " and isFolder=1)"));
}

TEST_F(FileDatabaseTest, PlayerLibraryFilesAreFoundByTheirAbsolutePath)
{
    // Sharing type 1 is set on both; files are then scanned under root id 0 by their absolute
    // paths.
    SetSharing(1, 1);
    auto database = Open();
    ASSERT_TRUE(Scan(*database, 0, {{"/home/u/Music/iTunes/a.m4a"}}));
    TpnFilePath path;
    // For root 0 the stored handle is the whole absolute path, and GetFilePathById returns it
    // unchanged.
    EXPECT_TRUE(database->GetFilePathById(1, path));
    EXPECT_EQ(path.ToNative(), "/home/u/Music/iTunes/a.m4a");
    // With true the whole absolute path is matched; a path that was never recorded gives 0, the
    // not-found value.
    EXPECT_EQ(database->GetXFileIdByPath("/home/u/Music/iTunes/a.m4a", true), 1u);
    EXPECT_EQ(database->GetXFileIdByPath("/home/u/Music/iTunes/b.m4a", true), 0u);
}

TEST_F(FileDatabaseTest, PathsResolveUnderTheirOwnRootOnly)
{
    auto database = Open();
    // "/m/Music" comes first in ROOTS and is a prefix of "/m/Musicals".
    for (const char* root : {"/m/Music", "/m/Musicals", "/"})
        ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative(root)));
    const int music = database->GetRootIdByDirectory(TpnFilePath::FromNative("/m/Music"));
    const int musicals = database->GetRootIdByDirectory(TpnFilePath::FromNative("/m/Musicals"));
    const int top = database->GetRootIdByDirectory(TpnFilePath::FromNative("/"));
    // Ids 1 and 2 under Music, 3 under Musicals, 4 under "/".
    ASSERT_TRUE(Scan(*database, {{music, {{"a.mp3"}, {"sub", 0, 0, true}}}, {musicals, {{"a.mp3"}}}, {top, {{"a.mp3"}}}}));

    struct Case {
        const char* path;
        unsigned int id;
    };
    // "/m/Musicals/a.mp3" must resolve to 3 and not fall under "/m/Music" by string prefix. A
    // root's own path, with or without a trailing slash, is not a file. Lookups are
    // case-sensitive, and folders and unrecorded files also give 0.
    const Case cases[] = {
        {"/m/Music/a.mp3", 1},    {"/m/Musicals/a.mp3", 3}, {"/a.mp3", 4},
        {"/m/Music", 0},          {"/m/Music/", 0},         {"/m/music/a.mp3", 0},
        {"/m/Music/sub", 0},      {"/m/Music/b.mp3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(database->GetXFileIdByPath(c.path, false), c.id) << c.path;
}

TEST_F(FileDatabaseTest, PathOutsideEveryRootIsReported)
{
    auto database = Open();
    ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/Music")));
    LogCapture capture;
    // No root matches, not even /m/Music whose path is only a string prefix, so 0 is returned and
    // the path is logged.
    EXPECT_EQ(database->GetXFileIdByPath("/m/Musicals/a.mp3", false), 0u);
    EXPECT_TRUE(capture.Has("Filepath </m/Musicals/a.mp3> is not under any shared root"));
    EXPECT_EQ(database->GetRootIdByDirectory(TpnFilePath::FromNative("/m/music")), 0) << "case counts";
    EXPECT_TRUE(capture.Has("LocalFileDatabase::GetRootIdByDirectory(): failed to retrieve root directory for "
                            "</m/music>"));
    // An empty path is refused, and the refusal is logged.
    EXPECT_FALSE(database->AddRootDirectory(TpnFilePath()));
    EXPECT_TRUE(capture.Has("FileDatabase::AddRootDirectory(): cannot add empty directory"));
}

} // namespace
} // namespace library_test
