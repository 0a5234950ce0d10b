#include <filesystem>

#include "LibraryFixture.h"
#include "PlayerLibraryFiles.h"
#include "library/WinampImporter.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class WinampImporterTest : public LibraryTest {
protected:
    WinampImporterTest() : _plugins(_home.File("Plugins/ml")) { std::filesystem::create_directories(_plugins); }

    WinampImporter Importer(bool importPlaylists = true)
    {
        return WinampImporter(importPlaylists, nullptr, TpnFilePath::FromNative(_plugins));
    }
    std::string File(const std::string& name) const { return _plugins + "/" + name; }
    void WriteExport(const std::string& text) { WriteTextFile(File("VidirudoVodedOrududeRizere.txt"), text); }
    void WriteIndex(const std::string& playlists)
    {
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
    const std::string longPath = "/m/" + std::string(5000, 'x') + ".mp3";
    // The first line is a header, whatever it holds.
    WriteExport("/m/header.mp3\r\n/m/a.mp3\r\n\r\n#EXTINF:1,skipped\r\n/m/b.mp3\n/m/a.mp3\r\n" + longPath +
                "\r\n/m/c d.mp3");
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
    EXPECT_EQ(_tracks,
              (TrackLocations{{1, "/m/a.mp3"}, {2, "/m/b.mp3"}, {3, longPath}, {4, "/m/c d.mp3"}, {5, "/m/new.mp3"}}));
    // The missing playlist file skips only itself; an untitled one is left out.
    EXPECT_EQ(_playlists, (PlaylistTracks{{"Road", {2, 5, 2}}, {"Caf\xC3\xA9", {3, 4}}}));
    EXPECT_EQ(capture.Count("WinampImporter::Import() erro calling stat() on file <" + File("missing.m3u8") + ">"),
              1u);
    for (const auto& entry : std::filesystem::directory_iterator(_plugins))
        EXPECT_EQ(entry.path().string().find(".vizirivozivav.tmp"), std::string::npos) << entry.path();

    // Every file read counts for the next change check, the missing one not.
    importer.ImportSucceeded();
    EXPECT_FALSE(importer.HasChangesSinceLastSuccessfulImport());
    for (const char* name : {"playlists.xml", "plf4.m3u8", "VidirudoVodedOrududeRizere.txt"}) {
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
    std::filesystem::remove(File("plf1.m3u8"));
    capture.Clear();
    EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport());
    EXPECT_EQ(capture.Count("WinampImporter::HasChangesSinceLastSuccessfulImport() erro calling stat() on file <" +
                            File("plf1.m3u8") + ">"),
              1u);
}

TEST_F(WinampImporterTest, WithoutPlaylistsTheIndexIsNotLookedAt)
{
    WriteExport("2\n/m/a.mp3\n/m/b.mp3\n");
    WriteTextFile(File("playlists.xml"), "<playlists><broken");
    WinampImporter importer = Importer(false);
    ASSERT_TRUE(importer.Import(_tracks, _playlists));
    EXPECT_EQ(_tracks, (TrackLocations{{1, "/m/a.mp3"}, {2, "/m/b.mp3"}}));
    EXPECT_TRUE(_playlists.empty());
    importer.ImportSucceeded();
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
        EXPECT_EQ(capture.CountContaining(c.line), 1u) << c.what;
        importer.ImportSucceeded();
        // Nothing was confirmed: the next pass tries again.
        EXPECT_TRUE(importer.HasChangesSinceLastSuccessfulImport()) << c.what;
    }
}

} // namespace
} // namespace library_test
