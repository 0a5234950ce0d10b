/*
 * Tests the extension-to-type table, the display-name rules, the folder and track-list scanner,
 * and the pacer. Scanner tests run on the ScanTest fixture. Files are made under the music root
 * _music, scanned through ScanRoot or through a FileScanner fed a track list between
 * BeginFullUpdate and EndFullUpdate, and then checked with row queries and LogCapture. The
 * fixture's _readers and _folders count tag reads and stat calls, and can be set to fail a listing
 * or to run a callback on each read. One test swaps in a default ScanServices with real tag
 * fixtures. The pacer tests drive a fake clock whose sleeps advance its time.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

// 5 << 30 = 5368709120 bytes, computed in off_t because the value does not fit a 32-bit int.
constexpr off_t kFiveGiB = off_t(5) << 30;

TEST(FileTypeTest, ExtensionsGiveTheSharedTypes)
{
    // Matching ignores case and takes only the text after the final dot of the last path
    // component. .aac and .alac map to the same type as .m4a. A trailing dot, a name with no dot
    // and unlisted extensions such as .flac give FILETYPE_UNKNOWN.
    const struct {
        const char* path;
        int type;
    } cases[] = {
        {"Song.MP3", FILETYPE_MP3},
        {"/m/a.m4p", FILETYPE_M4P},
        {"/m/a.M4V", FILETYPE_M4V},
        {"/m/a.m4a", FILETYPE_M4A},
        {"/m/a.aac", FILETYPE_M4A},
        {"a.alac", FILETYPE_M4A},
        {"/m/a.wma", FILETYPE_WMA},
        {"song.mp3.txt", FILETYPE_UNKNOWN},
        {"noextension", FILETYPE_UNKNOWN},
        {"file.", FILETYPE_UNKNOWN},
        {"a.abcdefghij", FILETYPE_UNKNOWN},  // 10 characters: looked up, not in the table
        {"a.abcdefghijk", FILETYPE_UNKNOWN}, // 11 characters
        {"a.mp3abcdefghijk", FILETYPE_UNKNOWN},
        {"/m/x.mp3/file", FILETYPE_UNKNOWN},
        {"a.flac", FILETYPE_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getFileTypeByExtension(c.path), c.type) << c.path;
}

TEST(FileTypeTest, DisplayNames)
{
    // A root shows as its last component with any trailing slash dropped, and "/" or "//" show as
    // "/". A root's name keeps '|' as it is, whereas DisplayComponent replaces every '|' with
    // U+00A6 (bytes C2 A6) so that it cannot split a display path.
    const struct {
        const char* root;
        const char* shown;
    } roots[] = {
        {"/x/Music/", "Music"}, {"/x/Music", "Music"}, {"/", "/"}, {"//", "/"}, {"/a|b", "a|b"},
    };
    for (const auto& root : roots)
        EXPECT_EQ(RootDisplayName(TpnFilePath::FromNative(root.root)), root.shown) << root.root;
    EXPECT_EQ(DisplayComponent("a|b|"), "a\xC2\xA6"
                                        "b\xC2\xA6");
    EXPECT_EQ(DisplayComponent("plain"), "plain");
}

class FileScannerTest : public ScanTest {};

TEST_F(FileScannerTest, WalkRecordsFoldersAndSupportedFilesOnly)
{
    MakeFile("Song.MP3", 1234);
    MakeFile("song.mp3.txt");
    MakeFile("Album/a.alac");
    MakeFile("Album/AlbumArtSmall.jpg");
    MakeFile("Album/Disc 1/b.wma");
    // Names starting with a dot are skipped with an attributes message, and a dot-folder is
    // skipped whole, so its file is never seen.
    MakeFile(".hidden.mp3");
    MakeFile(".cache/inside.mp3");
    // An empty folder still gets a row.
    MakeFolder("Empty");
    auto database = Open();
    LogCapture capture;
    ASSERT_TRUE(ScanRoot(*database, _music));

    // The root's row, three folders and three music files.
    EXPECT_EQ(LiveRows(), 7);
    // The root's own row has an empty handle, the root folder's name and no display path; every
    // row below it has a display path starting with that name.
    EXPECT_EQ(LiveRows("FileHandle = '' and IsFolder = 1 and DisplayName = 'music' and DisplayPath = ''"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'Empty' and IsFolder = 1 and DisplayPath = 'music' and FileType = 1"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'Song.MP3' and FileType = 5 and Size = 1234 and DisplayPath = 'music'"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'Album/a.alac' and FileType = 4 and DisplayPath = 'music|Album'"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'Album/Disc 1/b.wma' and FileType = 6 and DisplayPath = 'music|Album|Disc 1'"),
              1);
    // Each of the three file rows has both of its dates set.
    EXPECT_EQ(LiveRows("DateModified > 0 and DateCreated > 0 and IsFolder = 0"), 3);
    // There is one tag read per recorded music file; skipped files are never read.
    EXPECT_EQ(_readers.reads, 3);
    EXPECT_EQ(capture.Count("Skipping file song.mp3.txt (in folder ), unsupported file type"), 1u);
    EXPECT_EQ(capture.Count("Skipping file AlbumArtSmall.jpg (in folder Album), unsupported file type"), 1u);
    EXPECT_EQ(capture.Count("Skipping file(.hidden.mp3) because of attributes (0x2)"), 1u);
    EXPECT_EQ(capture.Count("Skipping file(.cache) because of attributes (0x2)"), 1u);
    EXPECT_EQ(capture.Count("Scan root: abs:<" + _music + "> - rel:<>"), 1u);
}

TEST_F(FileScannerTest, RescanReadsNoTagsAndRetiresWhatIsGone)
{
    MakeFile("a.mp3");
    MakeFile("b/c.mp3");
    auto database = Open();
    ASSERT_TRUE(ScanRoot(*database, _music));
    ASSERT_EQ(_readers.reads, 2);
    const unsigned int revision = database->GetCurrentRevision();
    // An unchanged rescan reads no tags and creates no revision.
    ASSERT_TRUE(ScanRoot(*database, _music));
    EXPECT_EQ(_readers.reads, 2);
    EXPECT_EQ(database->GetCurrentRevision(), revision);

    std::filesystem::remove(_music + "/a.mp3");
    // The file is rewritten with a new size, so the next scan treats it as changed and reads its
    // tags again.
    MakeFile("b/c.mp3", 200); // a new size
    ASSERT_TRUE(ScanRoot(*database, _music));
    EXPECT_EQ(_readers.reads, 3);
    EXPECT_EQ(LiveRows("FileHandle = 'a.mp3'"), 0);
    EXPECT_EQ(LiveRows("FileHandle = 'b/c.mp3' and Size = 200"), 1);
    // The next revision counts two deletions: the row of a.mp3 and the old row of the resized
    // c.mp3.
    EXPECT_EQ(Query("select Deletions from REVISIONS where Revision = " + std::to_string(revision + 1)), 2);
}

// Sizes travel as 32 bits: a 5 GiB file would be announced as 1 GiB.
TEST_F(FileScannerTest, FilesOf4GiBAndMoreAreSkipped)
{
    MakeFile("big.mp3", kFiveGiB);
    // 0xFFFFFFFF bytes is the largest size that fits in 32 bits, and it is still accepted.
    MakeFile("limit.mp3", off_t(0xFFFFFFFF));
    const std::string track = MakeFile("tracks/huge.m4a", kFiveGiB);
    auto database = Open();
    LogCapture capture;
    ASSERT_TRUE(ScanRoot(*database, _music));
    EXPECT_EQ(LiveRows("FileHandle = 'big.mp3'"), 0);
    EXPECT_EQ(LiveRows("FileHandle = 'limit.mp3' and Size = 4294967295"), 1);
    // A folder scan logs the skip together with the file's folder, here the root's empty relative
    // path.
    EXPECT_EQ(capture.Count("Skipping file big.mp3 (in folder ), 4 GiB or larger"), 1u);

    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    // The track-list path skips the large file too, so nothing is added under root 0.
    FileScanner scanner(*database, wasEmpty, _services);
    EXPECT_TRUE(scanner.Scan({{1, track}}, false));
    ASSERT_TRUE(database->EndFullUpdate());
    EXPECT_EQ(LiveRows("RootId = 0"), 0);
    EXPECT_EQ(capture.Count("FileScanner::Scan(fileList): " + track + " is 4 GiB or larger. Skipping it"), 1u);
}

TEST_F(FileScannerTest, FifosLinksAndForeignNamesArePassedOver)
{
    MakeFile("sub/real.mp3");
    // A FIFO named .mp3 passes the extension check, so it must be rejected by its file type, not
    // by its name.
    ASSERT_EQ(::mkfifo((_music + "/pipe.mp3").c_str(), 0644), 0);
    // Links back up the tree and to a folder elsewhere are not followed; a
    // link to a file is that file.
    std::filesystem::create_directory_symlink(_music, _music + "/sub/loop");
    // The up link leads above the root and, like loop, is not recorded.
    std::filesystem::create_directory_symlink("..", _music + "/up");
    // A link to a file is recorded under the link's own name; the dangling link is not recorded.
    std::filesystem::create_symlink(_music + "/sub/real.mp3", _music + "/linked.mp3");
    std::filesystem::create_symlink(_music + "/missing.mp3", _music + "/dangling.mp3");
    // A name that is not UTF-8 is logged with the byte escaped and then skipped.
    MakeFile("\xFF.mp3");
    MakeFile("a|b/in.mp3");
    auto database = Open();
    LogCapture capture;
    ASSERT_TRUE(ScanRoot(*database, _music));

    EXPECT_EQ(LiveRows("FileHandle like '%pipe%' or FileHandle like '%loop%' or FileHandle like '%up%' or "
                       "FileHandle like '%dangling%'"),
              0);
    EXPECT_EQ(LiveRows("FileHandle = 'linked.mp3'"), 1);
    EXPECT_EQ(capture.Count("Skipping file pipe.mp3 (in folder ), not a regular file"), 1u);
    EXPECT_EQ(capture.Count("Skipping file loop (in folder sub), not a regular file"), 1u);
    EXPECT_EQ(capture.Count("Skipping file \\xFF.mp3 (in folder ), name is not UTF-8"), 1u);

    // '|' separates display-path components: shown as U+00A6, opened raw.
    EXPECT_EQ(LiveRows("FileHandle = 'a|b' and DisplayName = 'a\xC2\xA6"
                       "b'"),
              1);
    // The file under the a|b folder gets the escaped folder name in its display path, while its
    // handle keeps the raw name.
    const int64_t id = Query("select Id from XFILES where FileHandle = 'a|b/in.mp3'");
    EXPECT_EQ(LiveRows("Id = " + std::to_string(id) + " and DisplayPath = 'music|a\xC2\xA6"
                                                        "b'"),
              1);
    TpnFilePath path;
    ASSERT_TRUE(database->GetFilePathById(static_cast<unsigned int>(id), path));
    // The path is built from the handle and so uses the raw name, which lets stat find the real
    // file.
    EXPECT_EQ(path.ToNative(), _music + "/a|b/in.mp3");
    struct stat status;
    EXPECT_EQ(::stat(path.ToNative().c_str(), &status), 0);
}

TEST_F(FileScannerTest, TrackListTakesInExistingTracksUnderRootZero)
{
    const std::string first = MakeFile("p/One.mp3", 300);
    const std::string second = MakeFile("p/Two.M4A", 400);
    const std::string missing = _music + "/p/gone.mp3";
    const std::string unknown = MakeFile("p/notes.txt");
    auto database = Open();
    LogCapture capture;
    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    FileScanner scanner(*database, wasEmpty, _services);
    // Tracks are given out of id order, along with a missing file, an unsupported type and a
    // non-UTF-8 path; only the two real music tracks are added.
    EXPECT_TRUE(scanner.Scan({{7, second}, {3, missing}, {1, first}, {9, unknown}, {4, "/m/\xFF.mp3"}}, false));
    ASSERT_TRUE(database->EndFullUpdate());

    EXPECT_EQ(LiveRows("RootId = 0"), 2);
    // Track-list rows keep the absolute path as the handle, the file name as the display name and
    // no display path.
    EXPECT_EQ(LiveRows("FileHandle = '" + first + "' and DisplayName = 'One.mp3' and DisplayPath = '' and Size = 300"),
              1);
    EXPECT_EQ(LiveRows("FileHandle = '" + second + "' and FileType = 4"), 1);
    // Ascending track ids: 1 before 7.
    EXPECT_LT(Query("select Id from XFILES where FileHandle = '" + first + "'"),
              Query("select Id from XFILES where FileHandle = '" + second + "'"));
    EXPECT_EQ(capture.Count("FileScanner::Scan(fileList): error calling stat() on file " + missing + ". Skipping it"),
              1u);
    EXPECT_EQ(capture.Count("addFileTypeInfo: Unknown file type for <" + unknown + ">"), 1u);
    EXPECT_EQ(capture.CountContaining("is not UTF-8. Skipping it"), 1u);
}

// Paced at 10 percent and read tag by tag, a large player library would
// hold shutdown up for minutes.
TEST_F(FileScannerTest, ShutdownStopsATrackListBeforeTheNextTrack)
{
    TrackLocations tracks;
    for (uint32_t i = 1; i <= 5; ++i)
        tracks[i] = MakeFile("t/" + std::to_string(i) + ".mp3");
    auto database = Open();
    // The first tag read triggers shutdown, so the scan must stop before it stats the second
    // track.
    _readers.onRead = [this](const std::string&) { _owner.Shutdown(); };
    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    FileScanner scanner(*database, wasEmpty, _services);
    // Scan returns false when shutdown stops it.
    EXPECT_FALSE(scanner.Scan(tracks, false));
    EXPECT_EQ(_readers.reads, 1);
    // One stat and one read show that the second track was never touched.
    EXPECT_EQ(_folders.stats, 1);
}

TEST_F(FileScannerTest, BrokenListingFailsTheScanAndRetiresNothing)
{
    for (int i = 0; i < 5; ++i)
        MakeFile("deep/" + std::to_string(i) + ".mp3");
    MakeFile("top.mp3");
    auto database = Open();
    ASSERT_TRUE(ScanRoot(*database, _music));
    const unsigned int revision = database->GetCurrentRevision();
    const int64_t live = LiveRows();

    // The listing of deep fails after two entries, partway through the rescan.
    _folders.failingFolder = _music + "/deep";
    _folders.entriesBeforeFailure = 2;
    _folders.failing = true;
    LogCapture capture;
    EXPECT_FALSE(ScanRoot(*database, _music));
    EXPECT_EQ(capture.Count("FindNextFile: Unexpected error 5"), 1u);
    EXPECT_EQ(capture.Count("A fatal error occurred while scanning directory <" + _music + "/deep>. Scanning stopped."),
              1u);
    // A failed scan closes no revision and retires nothing, so rows whose folder was not fully
    // listed are not treated as gone.
    EXPECT_EQ(database->GetCurrentRevision(), revision);
    EXPECT_EQ(LiveRows(), live);
    EXPECT_EQ(Query("select count(*) from XFILES where RevisionDeleted is not null"), 0);
}

TEST_F(FileScannerTest, VanishedRootIsEmptyAndNewRootAddsEverything)
{
    MakeFile("a.mp3");
    auto database = Open();
    ASSERT_TRUE(ScanRoot(*database, _music));
    // A new root re-adds every row even where one is known.
    ASSERT_TRUE(ScanRoot(*database, _music, true));
    EXPECT_EQ(LiveRows(), 2);
    EXPECT_EQ(Query("select count(*) from XFILES"), 4);

    std::filesystem::remove_all(_music);
    // The root folder no longer exists and is scanned as an empty folder instead of failing the
    // scan.
    ASSERT_TRUE(ScanRoot(*database, _music));
    // Only the root's own row stays: the folder reads as empty.
    EXPECT_EQ(LiveRows(), 1);
}

TEST_F(FileScannerTest, SystemReadersFillTheMusicColumns)
{
    for (const char* fixture : {"cbr128.mp3", "alac96.m4a", "stereo.wma"})
        std::filesystem::copy_file(std::string(TPN_TAG_FIXTURES) + "/" + fixture, _music + "/" + fixture);
    // 4096 filler bytes under an .mp3 name get no row.
    std::ofstream(_music + "/noise.mp3") << std::string(4096, '\x5A');
    // Replaces the fixture's counting readers with a default ScanServices, so the copied fixtures
    // go through the system readers.
    _services = ScanServices();
    auto database = Open();
    ASSERT_TRUE(ScanRoot(*database, _music));
    EXPECT_EQ(LiveRows("FileHandle = 'cbr128.mp3' and FileType = 5 and MusicName is not null and MusicBitRate = 128"),
              1);
    EXPECT_EQ(LiveRows("FileHandle = 'alac96.m4a' and FileType = 7 and MusicName is not null"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'stereo.wma' and FileType = 6 and MusicName is not null"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'noise.mp3'"), 0);
}

// One pacer case: the percentage of time given to work, the milliseconds of work before Pace, and
// the single sleep expected.
struct PaceCase {
    uint32_t percent;
    uint32_t elapsed;
    uint32_t sleep; // 0: no sleep
};

// A clock that never waits: SleepMs records each request and advances the time by the same amount.
class FakeClock : public PacerClock {
public:
    uint32_t TickMs() override { return now; }
    void SleepMs(uint32_t milliseconds) override
    {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
    // Starts 256 ms before the 32-bit wrap, so the larger elapsed values come out right only if
    // elapsed time uses wrap-around unsigned subtraction.
    uint32_t now = 0xFFFFFF00u; // wraps during the test
    std::vector<uint32_t> sleeps;
};

TEST(PacerTest, SleepsInProportionToTheWorkUpToOneSecond)
{
    // Sleep is work × (100 − percent) / percent, rounded down and capped at 1000 ms. For example,
    // 50 ms at 10% gives 450, 111 ms gives 999, 100 ms at 60% gives 66, and 120 ms at 10% gives
    // 1080, capped to 1000. Work under 50 ms is not paced.
    const PaceCase cases[] = {
        {10, 120, 1000}, {10, 49, 0}, {10, 50, 450}, {10, 111, 999}, {60, 100, 66},
        {80, 400, 100},  {100, 500, 0}, {30, 5000000, 1000},
    };
    for (const PaceCase& c : cases) {
        FakeClock clock;
        Pacer pacer(c.percent, clock);
        clock.now += c.elapsed;
        pacer.Pace();
        // At 100% the pacer still calls SleepMs, with 0; at any other percent a zero in the case
        // means no call at all.
        const std::vector<uint32_t> expected =
            c.sleep == 0 && c.percent != 100 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.sleep};
        EXPECT_EQ(clock.sleeps, expected) << c.percent << "% after " << c.elapsed << " ms";
    }
}

TEST(PacerTest, CountsFromTheEndOfTheLastSleep)
{
    // After a sleep, work is measured from the moment it ended, and a Pace call with too little
    // work leaves the count running. So 30 + 30 ms reaches 60 and gets the same 540 ms as the
    // first 60.
    FakeClock clock;
    Pacer pacer(10, clock);
    clock.now += 60;
    pacer.Pace(); // 540 ms
    clock.now += 30;
    pacer.Pace(); // 30 ms of work since: not paced
    clock.now += 30;
    pacer.Pace(); // 60 ms
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{540, 540}));
}

} // namespace
} // namespace library_test
