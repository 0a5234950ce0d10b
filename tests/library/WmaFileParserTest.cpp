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
        EXPECT_NEAR(c.seconds * 1000, xfile.music.time, 300);
        EXPECT_NEAR(c.bitrate, xfile.music.bitrate, 8);
        EXPECT_EQ(XFILE_TRANSCODING_EXPECTED, xfile.music.transcodingtype);
        expectFixtureTexts(xfile.music);
        // The encoder writes the track number as the text "3/12".
        EXPECT_EQ(0, xfile.music.tracknumber);
    }
}

TEST_F(WmaFileParserTest, FileShorterThanTheHeaderBlockIsMusicWithoutTags) {
    const std::string bytes = fixtureBytes("mono48.wma").substr(0, 40000);
    XFile xfile = scannedFile(FILETYPE_WMA);
    ASSERT_TRUE(ParseWmaFile(xfile, writeFile(_folder.File("short.wma"), bytes)));
    EXPECT_EQ(1u, _log.Count("EOF while reading asf header, broken/incomplete file?"));
    EXPECT_TRUE(xfile.isMusic);
    EXPECT_EQ("Display Name", xfile.music.name);
    EXPECT_EQ(2, xfile.music.channels);
    EXPECT_EQ(44100u, xfile.music.samplerate);
    EXPECT_EQ("", xfile.music.artist);
}

TEST_F(WmaFileParserTest, ProtectedFileIsSkipped) {
    std::string bytes = fixtureBytes("stereo.wma");
    bytes.replace(30000, 16, std::string(kAsfContentEncryptionObject.begin(), kAsfContentEncryptionObject.end()));
    const std::string path = _folder.File("protected.wma");
    XFile xfile = scannedFile(FILETYPE_WMA);
    EXPECT_FALSE(ParseWmaFile(xfile, writeFile(path, bytes)));
    EXPECT_EQ(1u, _log.Count("WMA warning. Copyrighted file skipped: " + path));
    EXPECT_FALSE(xfile.isMusic);
}

TEST_F(WmaFileParserTest, MissingFileIsLoggedAndStillMusic) {
    const std::string path = _folder.File("missing.wma");
    XFile xfile = scannedFile(FILETYPE_WMA);
    EXPECT_TRUE(ParseWmaFile(xfile, TpnFilePath::FromNative(path)));
    EXPECT_EQ(1u, _log.Count("File <" + path + "> not found"));
    EXPECT_EQ("Display Name", xfile.music.name);
}
