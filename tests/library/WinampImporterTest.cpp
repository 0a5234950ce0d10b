/*
 * Tests WinampImporter against a plug-in folder under the test's home that holds an export file of
 * track paths and a playlists.xml index naming .m3u8 lists in that folder. Each test writes those
 * files, runs Import into TrackLocations and PlaylistTracks, and checks the numbered tracks, the
 * titled playlists and the lines LogCapture records. ImportSucceeded confirms a pass, and
 * HasChangesSinceLastSuccessfulImport compares the files read against that confirmation, so the
 * change checks follow a confirmed import. Other cases feed names and paths that reach outside the
 * folder, NULs, long titles and entity declarations.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include "LibraryFixture.h"
#include "PlayerLibraryFiles.h"
#include "library/SaxParser.h"
#include "library/WinampImporter.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class WinampImporterTest : public LibraryTest {
protected:
    // The plug-in folder lies under the test's home and is created up front, so tests only write
    // files into it.
    WinampImporterTest() : _plugins(_home.File("Plugins/ml")) { std::filesystem::create_directories(_plugins); }

    WinampImporter Importer(bool importPlaylists = true)
    {
        // With importPlaylists false the importer leaves playlists.xml alone, as
        // WithoutPlaylistsTheIndexIsNotLookedAt shows.
        return WinampImporter(importPlaylists, nullptr, TpnFilePath::FromNative(_plugins));
    }
    std::string File(const std::string& name) const { return _plugins + "/" + name; }
    void WriteExport(const std::string& text) { WriteTextFile(File("VidirudoVodedOrududeRizere.txt"), text); }
    void WriteIndex(const std::string& playlists)
    {
        // Wraps the given playlist elements in a declaration and a root; the playlists attribute
        // stays 2 whatever is passed.
        WriteTextFile(File("playlists.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<playlists playlists=\"2\">" +
                                                 playlists + "</playlists>");
    }

    std::string _plugins;
    TrackLocations _tracks;
    PlaylistTracks _playlists;
};

TEST_F(WinampImporterTest, ExportAndPlaylistsGiveFilesAndEntries)
{
    // A 5000-character path, to show that a long line comes through whole in both the export and a
    // list.
    const std::string longPath = "/m/" + std::string(5000, 'x') + ".mp3";
    // The first line is a header, whatever it holds.
    WriteExport("/m/header.mp3\r\n/m/a.mp3\r\n\r\n#EXTINF:1,skipped\r\n/m/b.mp3\n/m/a.mp3\r\n" + longPath +
                "\r\n/m/c d.mp3");
    // One ordinary list, one whose file is absent, one with an empty title and one with a UTF-8
    // title; the extra id attribute does not keep Road out.
    WriteIndex("<playlist filename=\"plf1.m3u8\" title=\"Road\" id=\"x\"/>"
               "<playlist filename=\"missing.m3u8\" title=\"Gone\"/>"
               "<playlist filename=\"plf3.m3u8\" title=\"\"/>"
               "<playlist filename=\"plf4.m3u8\" title=\"Caf\xC3\xA9\"/>");
    WriteTextFile(File("plf1.m3u8"), "#EXTM3U\r\n#EXTINF:1,B\r\n/m/b.mp3\r\n/m/new.mp3\r\n/m/b.mp3\r\n");
    WriteTextFile(File("plf3.m3u8"), "#EXTM3U\n/m/a.mp3\n");
    WriteTextFile(File("plf4.m3u8"), "#EXTM3U\n" + longPath + "\n/m/c d.mp3\n");
    LogCapture capture;
    WinampImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    // Tracks are numbered from 1 in order of first sight: the export gives a, b, the long path and
    // "c d", then plf1 adds new.mp3. A repeated path keeps its number and blank and #EXTINF lines
    // give none, while a list keeps its repeats, as Road's 2, 5, 2 shows.
    EXPECT_EQ(_tracks,
              (TrackLocations{{1, "/m/a.mp3"}, {2, "/m/b.mp3"}, {3, longPath}, {4, "/m/c d.mp3"}, {5, "/m/new.mp3"}}));
    // The missing playlist file skips only itself; an untitled one is left out.
    EXPECT_EQ(_playlists, (PlaylistTracks{{"Road", {2, 5, 2}}, {"Caf\xC3\xA9", {3, 4}}}));
    EXPECT_EQ(capture.Count("WinampImporter::Import() erro calling stat() on file <" + File("missing.m3u8") + ">"),
              1u);
    // No temporary file of the importer is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(_plugins))
        EXPECT_EQ(entry.path().string().find(".vizirivozivav.tmp"), std::string::npos) << entry.path();

    // Every file read counts for the next change check, the missing one not.
    importer.ImportSucceeded();
    EXPECT_FALSE(importer.HasChangesSinceLastSuccessfulImport());
    for (const char* name : {"playlists.xml", "plf4.m3u8", "VidirudoVodedOrududeRizere.txt"}) {
        // Each kind of file read (index, list and export) must show as changed once its time
        // moves, and a fresh import with confirmation must clear that again.
        ShiftModificationTime(File(name), 10);
        EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport()) << name;
        _tracks.clear();
        _playlists.clear();
        ASSERT_TRUE(importer.Import(_tracks, _playlists));
        importer.ImportSucceeded();
        EXPECT_FALSE(importer.HasChangesSinceLastSuccessfulImport()) << name;
    }
    WriteTextFile(File("missing.m3u8"), "#EXTM3U\n");
    EXPECT_FALSE(importer.HasChangesSinceLastSuccessfulImport());
    // Removing a file that was read counts as a change, and the change check logs its failed stat
    // once.
    std::filesystem::remove(File("plf1.m3u8"));
    capture.Clear();
    EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport());
    EXPECT_EQ(capture.Count("WinampImporter::HasChangesSinceLastSuccessfulImport() erro calling stat() on file <" +
                            File("plf1.m3u8") + ">"),
              1u);
}

TEST_F(WinampImporterTest, WithoutPlaylistsTheIndexIsNotLookedAt)
{
    // The export's first line, here "2", is its header and gives no track.
    WriteExport("2\n/m/a.mp3\n/m/b.mp3\n");
    WriteTextFile(File("playlists.xml"), "<playlists><broken");
    WinampImporter importer = Importer(false);
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    EXPECT_EQ(_tracks, (TrackLocations{{1, "/m/a.mp3"}, {2, "/m/b.mp3"}}));
    EXPECT_TRUE(_playlists.empty());
    importer.ImportSucceeded();
    // The index was never read, so touching it is no change.
    ShiftModificationTime(File("playlists.xml"), 10);
    EXPECT_FALSE(importer.HasChangesSinceLastSuccessfulImport());
}

TEST_F(WinampImporterTest, FailuresOfTheExportOrTheIndexFailTheImport)
{
    const struct {
        const char* what;
        bool writeExport;
        const char* index; // nullptr: no playlists.xml
        const char* line;
    } cases[] = {
        {"no export", false, "<playlists/>", "WinampImporter::Import() erro calling stat() on file <"},
        {"no index", true, nullptr, "WinampImporter::Import() erro calling stat() on file <"},
        {"a broken index", true, "<playlists><playlist", "WinampImporter::Import(): failed"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, so files left by the previous case cannot satisfy
        // it.
        std::filesystem::remove_all(_plugins);
        std::filesystem::create_directories(_plugins);
        if (c.writeExport)
            WriteExport("1\n/m/a.mp3\n");
        if (c.index)
            WriteTextFile(File("playlists.xml"), c.index);
        LogCapture capture;
        WinampImporter importer = Importer();
        _tracks.clear();
        _playlists.clear();
        EXPECT_FALSE(importer.Import(_tracks, _playlists)) << c.what;
        // Only the start of each line is given, so it is matched by containment.
        EXPECT_EQ(capture.CountContaining(c.line), 1u) << c.what;
        importer.ImportSucceeded();
        // Nothing was confirmed: the next pass tries again.
        EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport()) << c.what;
    }
}

// Every name in the folder that holds the plug-in folder, with each file's text.
std::map<std::string, std::string> Neighbours(const std::string& folder)
{
    // Folders map to an empty text, and the recursive walk includes the plug-in folder's own
    // files.
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string text;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        found[entry.path().string()] = text;
    }
    return found;
}

TEST_F(WinampImporterTest, PlaylistFileNamesStayInThePluginFolder)
{
    // A foreign list beside the plug-in folder, which a name climbing out
    // would copy, truncate and read.
    const std::string parent = std::filesystem::path(_plugins).parent_path().string();
    WriteTextFile(parent + "/x.m3u8", "#EXTM3U\n/m/foreign.mp3\n");
    std::filesystem::create_directories(_plugins + "/a");
    WriteTextFile(_plugins + "/a/b.m3u8", "#EXTM3U\n/m/nested.mp3\n");
    WriteExport("1\n/m/a.mp3\n");
    WriteTextFile(File("ok.m3u8"), "#EXTM3U\n/m/a.mp3\n");
    // Parent-relative, absolute, nested, the folder itself, drive-prefixed, backslash-climbing and
    // empty names are each refused, even a/b.m3u8, which does exist inside the folder.
    const char* const names[] = {"../x.m3u8", "/etc/passwd", "a/b.m3u8", "..", ".", "C:x.m3u8", "a\\..\\..\\x.m3u8",
                                 ""};
    std::string index = "<playlist filename=\"ok.m3u8\" title=\"Kept\"/>";
    for (const char* name : names)
        index += std::string("<playlist filename=\"") + name + "\" title=\"T " + name + "\"/>";
    WriteIndex(index);
    const auto before = Neighbours(parent);
    LogCapture capture;
    WinampImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    // Only ok.m3u8 is read, so the one track is the export's.
    EXPECT_EQ(_tracks, (TrackLocations{{1, "/m/a.mp3"}}));
    EXPECT_EQ(_playlists, (PlaylistTracks{{"Kept", {1}}}));
    for (const char* name : names)
        EXPECT_EQ(capture.Count(std::string("WinampImporter::Import(): playlist <T ") + name +
                                "> skipped: its file name <" + name + "> leaves the folder"),
                  1u)
            << name;
    // The snapshots match, so nothing beside or inside the plug-in folder was created, changed or
    // removed.
    EXPECT_EQ(Neighbours(parent), before);
}

TEST_F(WinampImporterTest, ANulInAPlaylistFileNameRefusesTheIndex)
{
    const std::string parent = std::filesystem::path(_plugins).parent_path().string();
    WriteExport("1\n/m/a.mp3\n");
    // &#0; puts a NUL in the name, and the whole import fails, not just this list.
    WriteIndex("<playlist filename=\"x&#0;/../../x.m3u8\" title=\"Nul\"/>");
    const auto before = Neighbours(parent);
    WinampImporter importer = Importer();
    EXPECT_FALSE(importer.Import(_tracks, _playlists));
    EXPECT_TRUE(_playlists.empty());
    EXPECT_EQ(Neighbours(parent), before);
}

TEST_F(WinampImporterTest, EntriesResolveAgainstTheirListFile)
{
    const std::string parent = std::filesystem::path(_plugins).parent_path().string();
    // After the header "9": sub/a.mp3 and ../b.mp3 resolve against the plug-in folder, and both
    // /m/./x/../y.mp3 and /m//y.mp3 become /m/y.mp3 and share number 3. The entry /../z.mp3 climbs
    // above the root and the NUL path is dropped, so /m/ok.mp3 takes 4.
    WriteExport("9\nsub/a.mp3\n../b.mp3\n/m/./x/../y.mp3\n/m//y.mp3\n/../z.mp3\n/m/n" + std::string(1, '\0') +
                "ul.mp3\n/m/ok.mp3\n");
    WriteIndex("<playlist filename=\"p.m3u8\" title=\"P\"/>");
    // ./sub/a.mp3 resolves beside p.m3u8 to track 1 and /m/x/../ok.mp3 to track 4, so the list is
    // {1, 4}.
    WriteTextFile(File("p.m3u8"), "#EXTM3U\n./sub/a.mp3\n/m/x/../ok.mp3\n");
    LogCapture capture;
    // Wherever the peer runs, relative entries name files beside their list.
    ASSERT_EQ(0, chdir("/"));
    WinampImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    EXPECT_EQ(_tracks, (TrackLocations{{1, _plugins + "/sub/a.mp3"}, {2, parent + "/b.mp3"}, {3, "/m/y.mp3"},
                                       {4, "/m/ok.mp3"}}));
    EXPECT_EQ(_playlists, (PlaylistTracks{{"P", {1, 4}}}));
    // One summary line counts both dropped entries.
    EXPECT_EQ(capture.Count("WinampImporter: 2 entries dropped: a NUL in the path, or a path above the root"), 1u);
}

TEST_F(WinampImporterTest, LongTitlesAreCut)
{
    WriteExport("1\n/m/a.mp3\n");
    // Two 100 KiB titles that differ only in one byte past kMaxValueBytes become the same title
    // once cut, so both lists' entries land under it as {1, 1}. The cut is logged only once.
    const std::string title(100 * 1024, 't');
    WriteIndex("<playlist filename=\"p.m3u8\" title=\"" + title + "\"/><playlist filename=\"q.m3u8\" title=\"" +
               title + "u\"/>");
    WriteTextFile(File("p.m3u8"), "#EXTM3U\n/m/a.mp3\n");
    WriteTextFile(File("q.m3u8"), "#EXTM3U\n/m/a.mp3\n");
    LogCapture capture;
    WinampImporter importer = Importer();
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    EXPECT_EQ(_playlists, (PlaylistTracks{{title.substr(0, kMaxValueBytes), {1, 1}}}));
    EXPECT_EQ(capture.CountContaining("WinampLibraryHandler: a value longer than 65536 bytes was cut"), 1u);
}

TEST_F(WinampImporterTest, EntityDeclarationsRefuseTheIndex)
{
    WriteExport("1\n/m/a.mp3\n");
    std::string uses;
    // 999 uses of a 50 KiB entity would expand to 51,148,800 bytes, but the declaration alone gets
    // the index refused.
    for (int i = 0; i < 999; ++i)
        uses += "&big;";
    WriteTextFile(File("playlists.xml"), "<?xml version=\"1.0\"?>\n<!DOCTYPE playlists [<!ENTITY big \"" +
                                             std::string(50 * 1024, 'b') + "\">]>\n<playlists><playlist "
                                             "filename=\"p.m3u8\" title=\"" + uses + "\"/></playlists>");
    WriteTextFile(File("p.m3u8"), "#EXTM3U\n/m/a.mp3\n");
    LogCapture capture;
    WinampImporter importer = Importer();
    EXPECT_FALSE(importer.Import(_tracks, _playlists));
    EXPECT_TRUE(_playlists.empty());
    EXPECT_EQ(capture.Count("WinampParser::Scan(): the document declares entity big: refused"), 1u);
}

} // namespace
} // namespace library_test
