/*
 * Tests ParseWmaFile on the committed WMA fixtures and on byte strings made from them. Each case
 * starts from scannedFile(FILETYPE_WMA), calls the parser with a path, and checks isMusic, the
 * audio fields and the lines LogCapture records. Rejected files must log their line once and stay
 * not music. Files written by a test go into its own TemporaryFolder.
 */
#include <string>

#include <gtest/gtest.h>

#include "library/AsfReader.h"
#include "library/MediaFileParser.h"
#include "library/TagTestFiles.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using namespace tpn_test;

namespace {

class WmaFileParserTest : public ::testing::Test {
protected:
    TemporaryFolder _folder;
    LogCapture _log;
};

} // namespace

TEST_F(WmaFileParserTest, FixturesGiveTagsAndTheAudioStreamsFormat) {
    const struct {
        const char* file;
        unsigned short channels;
        unsigned int samplerate;
        unsigned int seconds;
        unsigned short bitrate;
    } cases[] = {
        {"stereo.wma", 2, 44100, 6, 128},
        {"mono48.wma", 1, 48000, 10, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        XFile xfile = scannedFile(FILETYPE_WMA);
        ASSERT_TRUE(ParseWmaFile(xfile, TpnFilePath::FromNative(fixturePath(c.file))));
        EXPECT_TRUE(xfile.isMusic);
        EXPECT_EQ(c.channels, xfile.music.channels);
        EXPECT_EQ(c.samplerate, xfile.music.samplerate);
        // Times are in milliseconds, so 6 s passes anywhere from 5700 to 6300; the bitrate may
        // differ from 128 or 64 by up to 8.
        EXPECT_NEAR(c.seconds * 1000, xfile.music.time, 300);
        EXPECT_NEAR(c.bitrate, xfile.music.bitrate, 8);
        EXPECT_EQ(XFILE_TRANSCODING_EXPECTED, xfile.music.transcodingtype);
        expectFixtureTexts(xfile.music);
        // The encoder writes the track number as the text "3/12".
        EXPECT_EQ(0, xfile.music.tracknumber);
    }
}

TEST_F(WmaFileParserTest, FilesShorterThanTheHeaderBlockAreReadWhole) {
    const struct {
        const char* name;
        std::string bytes;
        unsigned short channels;
        unsigned int samplerate;
        unsigned int milliseconds;
    } cases[] = {
        {"3 s file", fixtureBytes("short.wma"), 1, 22050, 3000},
        // A download cut in its audio still has its whole header.
        {"cut after the header", fixtureBytes("mono48.wma").substr(0, 40000), 1, 48000, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XFile xfile = scannedFile(FILETYPE_WMA);
        // Both cases write the same file name, and the second overwrites the first.
        ASSERT_TRUE(ParseWmaFile(xfile, writeFile(_folder.File("short.wma"), c.bytes)));
        EXPECT_TRUE(xfile.isMusic);
        expectFixtureTexts(xfile.music);
        EXPECT_EQ(c.channels, xfile.music.channels);
        EXPECT_EQ(c.samplerate, xfile.music.samplerate);
        // The cut file still reports its full 10 s, so the time comes from the header and not from
        // the bytes present.
        EXPECT_NEAR(c.milliseconds, xfile.music.time, 100);
        EXPECT_GT(xfile.music.bitrate, 0);
    }
}

TEST_F(WmaFileParserTest, FilesNotBeginningWithAWholeHeaderAreNotMusic) {
    const std::string wma = fixtureBytes("short.wma");
    const std::string guid(kAsfHeaderObject.begin(), kAsfHeaderObject.end());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"text", "#EXTM3U\nsong.mp3\n"},
        {"header cut short", wma.substr(0, 600)},
        {"GUID alone", guid},
        {"header size below an empty header's", guid + le64(29) + std::string(100, '\0')},
        {"header elsewhere", std::string(64, 'x') + wma},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = _folder.File("x.wma");
        XFile xfile = scannedFile(FILETYPE_WMA);
        // The count is taken before and after because every case reuses one path and earlier lines
        // stay in the log.
        const size_t before = _log.Count("WMA error. No ASF header found: " + path);
        EXPECT_FALSE(ParseWmaFile(xfile, writeFile(path, c.bytes)));
        EXPECT_EQ(before + 1, _log.Count("WMA error. No ASF header found: " + path));
        EXPECT_FALSE(xfile.isMusic);
    }
}

TEST_F(WmaFileParserTest, ProtectedFileIsSkipped) {
    std::string bytes = fixtureBytes("stereo.wma");
    // The 16 bytes at offset 30000 become the content encryption GUID, and finding it makes the
    // parser refuse the file with one warning.
    bytes.replace(30000, 16, std::string(kAsfContentEncryptionObject.begin(), kAsfContentEncryptionObject.end()));
    const std::string path = _folder.File("protected.wma");
    XFile xfile = scannedFile(FILETYPE_WMA);
    EXPECT_FALSE(ParseWmaFile(xfile, writeFile(path, bytes)));
    EXPECT_EQ(1u, _log.Count("WMA warning. Copyrighted file skipped: " + path));
    EXPECT_FALSE(xfile.isMusic);
}

TEST_F(WmaFileParserTest, MissingFileIsLoggedAndNotMusic) {
    const std::string path = _folder.File("missing.wma");
    XFile xfile = scannedFile(FILETYPE_WMA);
    EXPECT_FALSE(ParseWmaFile(xfile, TpnFilePath::FromNative(path)));
    EXPECT_EQ(1u, _log.Count("File <" + path + "> not found"));
    EXPECT_FALSE(xfile.isMusic);
}
