/*
 * Tests ITunesImporter and its helpers against library files written at the configured location.
 * It covers turning file URLs into local paths, the tracks and playlists an import yields, change
 * detection against the last confirmed import, and refusal of broken, stopped or entity-declaring
 * libraries. The fixture builds each importer with a FileDatabase whose owning Processor a test
 * can shut down to stop an import. It also gives each importer a TickingClock, so pacing never
 * waits and a test can act on a chosen tick. Results land in the fixture's _tracks and _playlists,
 * which tests clear between imports.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "LibraryFixture.h"
#include "PlayerLibraryFiles.h"
#include "library/ITunesImporter.h"
#include "library/SaxParser.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

// A clock that calls back on every tick the pacer reads.
class TickingClock : public PacerClock {
public:
    // Always returns 0, so the pacer never sees time pass; the callback lets a test act on a
    // chosen tick.
    uint32_t TickMs() override
    {
        if (onTick)
            onTick();
        return 0;
    }
    // Does not sleep, so pacing costs the tests no time.
    void SleepMs(uint32_t) override {}
    std::function<void()> onTick;
};

class ITunesImporterTest : public LibraryTest {
protected:
    // Members are built in declaration order, so _stopOwner exists before _stopper takes its
    // address. The library's folder is created here so that WriteLibrary can write the file.
    ITunesImporterTest()
        : _libraryFile(TheConfig->ITunesLibraryFile().ToNative()),
          _stopper(&_stopOwner, kServerPeer, TpnFilePath::FromNative(_databaseFolder), 256)
    {
        std::filesystem::create_directories(std::filesystem::path(_libraryFile).parent_path());
    }

    // Each call makes a new importer tied to _stopper and the shared clock, so a shutdown of
    // _stopOwner or a tick callback reaches it.
    ITunesImporter Importer(bool importPlaylists = true)
    {
        ITunesImporter importer(importPlaylists, &_stopper, TpnFilePath::FromNative(_libraryFile));
        importer.SetPacerClock(_clock);
        return importer;
    }

    void WriteLibrary(const std::string& xml) { WriteTextFile(_libraryFile, xml); }

    std::string _libraryFile;
    // Shutting this down stops imports through _stopper.
    Processor _stopOwner{1};
    FileDatabase _stopper;
    TickingClock _clock;
    TrackLocations _tracks;
    PlaylistTracks _playlists;
};

TEST_F(ITunesImporterTest, LocationsBecomePathsOfThisSystem)
{
    // Escapes that are not two hex digits stay as written, %2F becomes a slash, and dot segments
    // and doubled slashes are resolved. A path that climbs above the root, a host-style or
    // drive-letter path, a NUL, or bytes that are not valid UTF-8 are refused with a log line.
    // Another scheme, another host or an uppercase scheme is refused without one.
    const struct {
        const char* location;
        const char* path; // nullptr: refused
        bool logged;
    } cases[] = {
        {"file://localhost/home/a%20b.mp3", "/home/a b.mp3", false},
        {"file://localhost/m/%C3%A9t%c3%a9.mp3", "/m/\xC3\xA9t\xC3\xA9.mp3", false},
        {"file://localhost/m/100%.mp3", "/m/100%.mp3", false},
        {"file://localhost/m/a%zz%4.mp3", "/m/a%zz%4.mp3", false},
        {"file://localhost/m/a%2Fb.mp3", "/m/a/b.mp3", false},
        {"file://localhost/a/./b/../c.mp3", "/a/c.mp3", false},
        {"file://localhost/a//b/%2E%2E/c.mp3", "/a/c.mp3", false},
        {"file://localhost/../etc/x.mp3", nullptr, true},
        {"file://localhost/a/../../x.mp3", nullptr, true},
        {"file://localhost//server/share/x.mp3", nullptr, true},
        {"file://localhost///server/share/x.mp3", nullptr, true},
        {"file://localhost/C:/Music/A%20B.mp3", nullptr, true},
        {"file://localhost/d:", nullptr, true},
        {"file://localhost/m/a%00b.mp3", nullptr, true},
        {"file://localhost/m/%FF.mp3", nullptr, true},
        {"file://localhost/m/%C3.mp3", nullptr, true},
        {"http://localhost/m/x.mp3", nullptr, false},
        {"file://otherhost/m/x.mp3", nullptr, false},
        {"FILE://localhost/m/x.mp3", nullptr, false},
    };
    // The path starts out non-empty, so a refused location has to be seen clearing it.
    for (const auto& c : cases) {
        LogCapture capture;
        std::string path = "left over";
        EXPECT_EQ(ITunesLocationToPath(c.location, path), c.path != nullptr) << c.location;
        EXPECT_EQ(path, c.path ? c.path : "") << c.location;
        EXPECT_EQ(capture.Count(std::string("ITunesLibraryHandler: location <") + c.location + "> names no local file"),
                  c.logged ? 1u : 0u)
            << c.location;
    }
}

TEST_F(ITunesImporterTest, TracksAndPlaylistsOfTheLibrary)
{
    WriteLibrary(ITunesLibraryXml(
        {{1, "file://localhost/m/one.mp3"},
         {2, "file://localhost/m/two%20x.mp3"},
         {3, "file://localhost/m/three.mp3"},
         {4, "file://localhost//server/share/four.mp3"},
         {5, "file://localhost/C:/Music/five.mp3"},
         {6, "http://example.com/six.mp3"},
         // No "Track ID": its location must not go to the track before it.
         {0, "file://localhost/m/nobody.mp3"}},
        {{"LIBRARY", {1, 2, 3}},
         {"Mix", {1, 4, 2, 1, 6}},
         // No "Name": its items must not go to "Mix".
         {nullptr, {3}},
         {"Other", {3, 5}},
         {"Unknown ids only", {99}}}));
    LogCapture capture;
    ITunesImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    // Only tracks 1 to 3 survive, and the entry without an id adds nothing.
    EXPECT_EQ(_tracks, (TrackLocations{{1, "/m/one.mp3"}, {2, "/m/two x.mp3"}, {3, "/m/three.mp3"}}));
    // Playlists keep the order and repeats of kept tracks, so Mix {1, 4, 2, 1, 6} becomes {1, 2,
    // 1}. The result holds only Mix and Other.
    EXPECT_EQ(_playlists, (PlaylistTracks{{"Mix", {1, 2, 1}}, {"Other", {3}}}));
    for (const char* line : {"Playlist 'Mix': skipping trackId 4 (not a file URL)",
                             "Playlist 'Mix': skipping trackId 6 (not a file URL)",
                             "Playlist 'Other': skipping trackId 5 (not a file URL)",
                             "Playlist 'Unknown ids only': skipping trackId 99 (not a file URL)"})
        EXPECT_EQ(capture.Count(line), 1u) << line;
    // Tracks 4 and 5 produce this line; track 6 uses another scheme and is dropped without it, so
    // the count is 2.
    EXPECT_EQ(capture.CountContaining("names no local file"), 2u);
    // The copy is gone.
    EXPECT_FALSE(std::filesystem::exists(_libraryFile + ".vizirivozivav.tmp"));

    // Without playlists only the tracks.
    _tracks.clear();
    _playlists.clear();
    // With playlists off, tracks are still read but _playlists stays empty.
    ITunesImporter tracksOnly = Importer(false);
    ASSERT_TRUE(tracksOnly.Import(_tracks, _playlists));
    EXPECT_EQ(_tracks.size(), 3u);
    EXPECT_TRUE(_playlists.empty());
}

// U+FFFF and U+FFFE are no XML characters: the filter turns them into '?'
// wherever the file's reads cut them.
TEST_F(ITunesImporterTest, NoncharactersBecomeQuestionMarksAlsoAcrossReads)
{
    const std::string head = ITunesLibraryXml({{1, "file://localhost/m/a"}}, {});
    // The offset just past the location's first 20 bytes in a library with no comment; the
    // character is placed there.
    const size_t locationOffset = head.find("file://localhost/m/a") + std::string("file://localhost/m/a").size();
    // Starts just below, at and just past 8192 and 16384 put the three-byte character before,
    // across and after those marks, and 1000 is far from both. For start 8190 its bytes sit at
    // 8190, 8191 and 8192.
    for (size_t start : {1000ul, 8188ul, 8189ul, 8190ul, 8191ul, 8192ul, 16380ul, 16381ul, 16382ul}) {
        for (const char* character : {"\xEF\xBF\xBF", "\xEF\xBF\xBE"}) {
            // A comment before the document's root moves the character to start.
            const size_t padding = start - locationOffset - std::string("<!---->").size();
            const std::string doctype = "<!--" + std::string(padding, 'p') + "-->";
            WriteLibrary(ITunesLibraryXml({{1, std::string("file://localhost/m/a") + character + "b\xEF\xBF\xBF.mp3"}},
                                          {}, doctype));
            ASSERT_EQ(ITunesLibraryXml({{1, "file://localhost/m/a"}}, {}, doctype).find("file://localhost/m/a") + 20,
                      start);
            _tracks.clear();
            ITunesImporter importer = Importer();
            ASSERT_TRUE(importer.Import(_tracks, _playlists)) << start;
            // Both the moved character and the one before .mp3 become '?'.
            EXPECT_EQ(_tracks, (TrackLocations{{1, "/m/a?b?.mp3"}})) << start;
        }
    }
}

TEST_F(ITunesImporterTest, ChangesAreJudgedAgainstTheLastConfirmedImport)
{
    WriteLibrary(ITunesLibraryXml({{1, "file://localhost/m/one.mp3"}}, {}));
    // After 2038 a 32-bit time would turn negative and never look later.
    const int64_t year2100 = 4102444800;
    // Moves the file's time far forward, past 2038, before the first check.
    ShiftModificationTime(_libraryFile, static_cast<int>(year2100 - std::filesystem::last_write_time(_libraryFile)
                                                                        .time_since_epoch()
                                                                        .count() /
                                                                    1000000000));
    ITunesImporter importer = Importer();
    EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport());
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    // Import alone records nothing; only ImportSucceeded makes the current file time the reference
    // for later checks.
    EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport());
    importer.ImportSucceeded();
    EXPECT_FALSE(importer.HasChangesSinceLastSuccessfulImport());
    // A one-second move is enough to count as a change.
    ShiftModificationTime(_libraryFile, 1);
    EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport());

    std::filesystem::remove(_libraryFile);
    LogCapture capture;
    // A file that cannot be stat'ed counts as changed, while Import fails on it; each call logs
    // the stat error once.
    EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport());
    _tracks.clear();
    EXPECT_FALSE(importer.Import(_tracks, _playlists));
    EXPECT_EQ(capture.Count("ITunesImporter::HasChangesSinceLastSuccessfulImport() erro calling stat() on file <" +
                            _libraryFile + ">"),
              1u);
    EXPECT_EQ(capture.Count("ITunesImporter::Import() erro calling stat() on file <" + _libraryFile + ">"), 1u);
}

TEST_F(ITunesImporterTest, BrokenLibrariesFailWithEmptyResults)
{
    std::vector<std::pair<uint32_t, std::string>> tracks;
    for (uint32_t id = 1; id <= 300; ++id)
        tracks.emplace_back(id, "file://localhost/m/" + std::to_string(id) + ".mp3");
    const std::string whole = ITunesLibraryXml(tracks, {{"Mix", {1, 2, 3}}});

    // Cut short.
    WriteLibrary(whole.substr(0, whole.size() / 2));
    {
        LogCapture capture;
        ITunesImporter importer = Importer();
        // Half of a 300-track document breaks off inside it, so parsing fails; the parse error and
        // the scan failure are each logged once.
        EXPECT_FALSE(importer.Import(_tracks, _playlists));
        // Tracks read before the error are not kept.
        EXPECT_TRUE(_tracks.empty());
        EXPECT_EQ(capture.CountContaining("ITunesLibraryHandler::error(): parse exception: fatal error at line "), 1u);
        EXPECT_EQ(capture.Count("ITunesParser::Scan(): unknown exception"), 1u);
        EXPECT_EQ(capture.Count("ITunesImporter::Scan(): failed"), 1u);
        // The temporary copy is removed on failure as well.
        EXPECT_FALSE(std::filesystem::exists(_libraryFile + ".vizirivozivav.tmp"));
    }

    // Shut down in the middle of the tracks.
    WriteLibrary(whole);
    int ticks = 0;
    // A shutdown at the 20th tick stops the import partway through the tracks.
    _clock.onTick = [&] {
        if (++ticks == 20)
            _stopOwner.Shutdown();
    };
    {
        LogCapture capture;
        ITunesImporter importer = Importer();
        EXPECT_FALSE(importer.Import(_tracks, _playlists));
        EXPECT_TRUE(_tracks.empty());
        EXPECT_TRUE(_playlists.empty());
        // More than 19 ticks shows that the shutdown was reached before the import ended.
        EXPECT_GT(ticks, 19);
        EXPECT_EQ(capture.Count("ITunesParser::Scan(): unknown exception"), 1u);
        EXPECT_EQ(capture.Count("ITunesImporter::Scan(): failed"), 1u);
    }
}

// The library is untrusted input: nothing it names outside itself is read,
// and entities cannot multiply.
TEST_F(ITunesImporterTest, ExternalEntitiesAreNeverRead)
{
    const std::string secret = _home.File("secret.txt");
    WriteTextFile(secret, "TOPSECRET");
    const std::string dtd = _home.File("entities.dtd");
    WriteTextFile(dtd, "<!ENTITY secret SYSTEM \"file://" + secret + "\">");
    // In the last case one use of secret would expand to 10 × 10 × 10 × 10 × 10 = 100000
    // characters.
    const struct {
        const char* what;
        std::string doctype;
        bool parses;
    } cases[] = {
        {"an entity naming a file", "<!DOCTYPE plist [<!ENTITY secret SYSTEM \"file://" + secret + "\">]>\n", true},
        {"an entity naming a relative file", "<!DOCTYPE plist [<!ENTITY secret SYSTEM \"../../secret.txt\">]>\n",
         true},
        {"an external DTD", "<!DOCTYPE plist SYSTEM \"file://" + dtd + "\">\n", true},
        {"a parameter entity", "<!DOCTYPE plist [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>\n", true},
        {"entities multiplying",
         "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY secret \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>\n",
         false},
    };
    for (const auto& c : cases) {
        // Track 1 uses &secret; and track 2 is plain, so a library that parses must still yield
        // track 2.
        WriteLibrary(ITunesLibraryXml({{1, "file://localhost/m/&secret;.mp3"}, {2, "file://localhost/m/two.mp3"}},
                                      {}, c.doctype));
        _tracks.clear();
        ITunesImporter importer = Importer();
        const bool parsed = importer.Import(_tracks, _playlists);
        // Whatever the outcome, no track may hold the text of the secret file.
        for (const auto& track : _tracks)
            EXPECT_EQ(track.second.find("TOPSECRET"), std::string::npos) << c.what;
        if (c.parses) {
            EXPECT_TRUE(parsed) << c.what;
            EXPECT_EQ(_tracks.count(2), 1u) << c.what;
        } else {
            // An undeclared entity or too many expansions: the library is refused.
            EXPECT_FALSE(parsed) << c.what;
            EXPECT_TRUE(_tracks.empty()) << c.what;
        }
    }
}

// A player's library declares no entities: one declared in the document
// type, however it would be used, refuses the whole library before any of
// it is expanded.
TEST_F(ITunesImporterTest, EntityDeclarationsRefuseTheLibrary)
{
    // Expanded 999 times, 50 KiB would come to 51200 × 999 = 51148800 bytes.
    const std::string big(50 * 1024, 'x');
    std::string uses;
    for (int i = 0; i < 999; ++i)
        uses += "&big;";
    const struct {
        const char* what;
        std::string doctype;
        std::string name; // the playlist's name as written
        const char* logged;
    } cases[] = {
        {"a large entity used 999 times", "<!DOCTYPE plist [<!ENTITY big \"" + big + "\">]>\n", uses, "big"},
        {"an entity declared and never used", "<!DOCTYPE plist [<!ENTITY unused \"u\">]>\n", "Mix", "unused"},
        {"an internal parameter entity", "<!DOCTYPE plist [<!ENTITY % p \"<!ENTITY q 'q'>\"> %p;]>\n", "Mix", "%p"},
    };
    for (const auto& c : cases) {
        std::string xml = ITunesLibraryXml({{1, "file://localhost/m/one.mp3"}}, {{"@NAME@", {1}}}, c.doctype);
        // The placeholder is replaced after the document is built so the entity references go in
        // as written; 6 is the length of "@NAME@".
        xml.replace(xml.find("@NAME@"), 6, c.name);
        WriteLibrary(xml);
        _tracks.clear();
        _playlists.clear();
        LogCapture capture;
        ITunesImporter importer = Importer();
        EXPECT_FALSE(importer.Import(_tracks, _playlists)) << c.what;
        EXPECT_TRUE(_tracks.empty()) << c.what;
        EXPECT_TRUE(_playlists.empty()) << c.what;
        // The log line names the declared entity, with a leading % for a parameter entity.
        EXPECT_EQ(capture.Count(std::string("ITunesParser::Scan(): the document declares entity ") + c.logged +
                                ": refused"),
                  1u)
            << c.what;
        EXPECT_EQ(capture.Count("ITunesImporter::Scan(): failed"), 1u) << c.what;
    }
}

// Peak resident memory of this process so far, in KiB.
long PeakRssKib()
{
    // Reads the VmHWM line of the Linux status file. substr(6) drops the label, and stol skips the
    // spaces and stops before " kB". Returns -1 if the line is never found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(ITunesImporterTest, LongValuesAreCutOnACharacterBoundary)
{
    // 100 KiB of two-byte characters after one ASCII byte: the limit falls
    // inside a character.
    std::string longName = "a";
    // The loop stops at 102401 bytes: one ASCII byte, then 51200 two-byte characters, so every
    // character begins at an odd offset.
    while (longName.size() < 100 * 1024)
        longName += "\xC3\xA9";
    const std::string longLocation = "file://localhost/m/" + std::string(100 * 1024, 'l') + ".mp3";
    WriteLibrary(ITunesLibraryXml({{1, "file://localhost/m/one.mp3"}, {2, longLocation}},
                                  {{longName.c_str(), {1}}, {(longName + "2").c_str(), {1}}}));
    LogCapture capture;
    ITunesImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    // Both names cut to the same text: one playlist keeps the entries of both.
    ASSERT_EQ(_playlists.size(), 1u);
    const std::string& kept = _playlists.begin()->first;
    // With the 65536-byte limit that the log line gives, keeping 65536 bytes would split the
    // character that starts at offset 65535. So both names are cut to 65535 bytes and become
    // equal.
    EXPECT_EQ(kept.size(), kMaxValueBytes - 1);
    EXPECT_EQ(kept, longName.substr(0, kMaxValueBytes - 1));
    EXPECT_EQ(_tracks.at(2).size(), kMaxValueBytes - std::string("file://localhost").size());
    EXPECT_EQ(capture.CountContaining("ITunesLibraryHandler: a value longer than 65536 bytes was cut"), 1u);
    // Peak memory is only recorded and printed, never checked.
    const long peak = PeakRssKib();
    RecordProperty("PeakRssKib", std::to_string(peak));
    std::printf("peak RSS after the import of 100 KiB values: %ld KiB\n", peak);
}

TEST_F(ITunesImporterTest, TrackIdsOutsideTheRangeAreDropped)
{
    const struct {
        const char* id;
        bool kept;
    } ids[] = {
        {"4294967298", false}, // 2^32 + 2 would alias track 2
        {"1099511627776", false}, // 2^40
        {"-1", false},
        {"12abc", false},
        {"100000000000000000000000", false}, // 10^23
        {"0", false},
        {"", false},
        {"4294967295", true},
        {"2", true},
        {"007", true},
    };
    std::string tracks, items;
    int n = 0;
    // Entry n uses file n.mp3, so the kept ids map to files 8, 9 and 10.
    for (const auto& c : ids) {
        const std::string file = "file://localhost/m/" + std::to_string(++n) + ".mp3";
        tracks += std::string("<key>k") + std::to_string(n) + "</key><dict><key>Track ID</key><integer>" + c.id +
                  "</integer><key>Location</key><string>" + file + "</string></dict>";
        items += std::string("<dict><key>Track ID</key><integer>") + c.id + "</integer></dict>";
    }
    WriteLibrary("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>" +
                 tracks +
                 "</dict><key>Playlists</key><array><dict><key>Name</key><string>Mix</string>"
                 "<key>Playlist Items</key><array>" +
                 items + "</array></dict></array></dict></plist>");
    LogCapture capture;
    ITunesImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    // "007" reads as 7, and 4294967295 is the largest id kept.
    EXPECT_EQ(_tracks, (TrackLocations{{2, "/m/9.mp3"}, {7, "/m/10.mp3"}, {4294967295u, "/m/8.mp3"}}));
    // Items keep the order of the kept ids, and the dropped ones leave no gap.
    EXPECT_EQ(_playlists, (PlaylistTracks{{"Mix", {4294967295u, 2, 7}}}));
    // Seven bad ids among the tracks and seven among the items.
    EXPECT_EQ(capture.Count("ITunesImporter: 14 entries dropped: their track id is not a whole number from 1 to "
                            "4294967295"),
              1u);
}

TEST_F(ITunesImporterTest, MusicFoldersOfTheLibraryAreStored)
{
    WriteLibrary(ITunesLibraryXml({{1, FileUrl("/music/b side/1.mp3")},
                                   {2, FileUrl("/music/a/2.mp3")},
                                   {3, FileUrl("/music/b side/3.mp3")},
                                   {4, "file://localhost//server/share/4.mp3"}},
                                  {{"Mix", {1, 2}}}));
    LogCapture capture;
    // Each distinct folder holding a track is logged once, and the share path adds none.
    FindITunesMusicFolders();
    EXPECT_EQ(capture.Count("Found iTunes folder </music/a>"), 1u);
    EXPECT_EQ(capture.Count("Found iTunes folder </music/b side>"), 1u);
    EXPECT_EQ(capture.Count("Found 2 folders referenced by iTunes"), 1u);
    TpnUtf16String stored;
    int count = 0;
    ASSERT_TRUE(TheConfig->Preferences().GetStringValue(nullptr, u"iTunes Music Folders", stored, &count));
    // The folders are stored as one string with a NUL after each: 8 + 1 + 13 + 1 = 23 characters,
    // with /music/a first although the library lists it second.
    EXPECT_EQ(stored.ToU16String(), std::u16string(u"/music/a\0/music/b side\0", 23));

    std::filesystem::remove(_libraryFile);
    capture.Clear();
    FindITunesMusicFolders();
    // Without the library file, the failure to find the folders is logged.
    EXPECT_EQ(capture.Count("Scan failure unable to figure out the folders referenced by iTunes"), 1u);
}

} // namespace
} // namespace library_test
