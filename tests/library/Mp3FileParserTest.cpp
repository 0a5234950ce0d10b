/*
 * Tests ParseMp3File on encoded fixture files and on files built in a temporary folder, each an
 * ID3 tag followed by synthetic MPEG frames, and compares the resulting XFile music fields. The
 * cases cover audio properties and the transcoding hint, ID3v2 versions 2 to 4, genre, track and
 * disc texts, the text encodings, and a trailing version 1 tag. They also cover broken compressed
 * frames, the defaults when no tag exists, refusal of files without audio, and misuse that is
 * logged but tolerated. LogCapture records the parser's log so that messages can be counted
 * exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "library/MediaFileParser.h"
#include "library/TagTestFiles.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using namespace tpn_test;

namespace {

// Each test gets a fresh folder and log capture. Parse puts twenty MPEG frames after the tag, so
// the file always has audio and the tag alone decides the text fields.
class Mp3FileParserTest : public ::testing::Test {
protected:
    // Writes a tag followed by audio frames and reads it as an MP3 file.
    XFile Parse(const std::string& tagBytes, bool expected = true) {
        // The tests below expect the title "Display Name" whenever the tag supplies none.
        XFile xfile = scannedFile(FILETYPE_MP3);
        const TpnFilePath path = writeFile(_folder.File("song.mp3"), tagBytes + mpegFrames(20));
        // The return value is checked, but the XFile is returned either way, so a refused case can
        // still be inspected.
        EXPECT_EQ(expected, ParseMp3File(xfile, path));
        return xfile;
    }

    TemporaryFolder _folder;
    LogCapture _log;
};

} // namespace

TEST_F(Mp3FileParserTest, EncodedFixturesGiveTheirAudioPropertiesAndHint) {
    const struct {
        const char* file;
        unsigned short bitrate;
        unsigned short channels;
        XFileTranscoding hint;
    } cases[] = {
        {"cbr128.mp3", 128, 2, XFILE_NO_TRANSCODING_BITRATE},
        {"cbr192.mp3", 192, 2, XFILE_TRANSCODING_EXPECTED},
        {"mono.mp3", 64, 1, XFILE_NO_TRANSCODING_BITRATE},
        {"id3v24.mp3", 128, 2, XFILE_NO_TRANSCODING_BITRATE},
    };
    // Only cbr192 expects XFILE_TRANSCODING_EXPECTED, while the 128 and 64 kbit/s files expect
    // XFILE_NO_TRANSCODING_BITRATE, so the hint follows the bitrate; every fixture is read as
    // 44100 Hz and 2000 long.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        XFile xfile = scannedFile(FILETYPE_MP3);
        ASSERT_TRUE(ParseMp3File(xfile, TpnFilePath::FromNative(fixturePath(c.file))));
        EXPECT_TRUE(xfile.isMusic);
        EXPECT_EQ(c.bitrate, xfile.music.bitrate);
        EXPECT_EQ(c.channels, xfile.music.channels);
        EXPECT_EQ(44100u, xfile.music.samplerate);
        EXPECT_EQ(c.hint, xfile.music.transcodingtype);
        EXPECT_EQ(2000u, xfile.music.time);
        EXPECT_EQ(2000u, xfile.music.stoptime);
    }
}

TEST_F(Mp3FileParserTest, VariableRateFileUsesTheXingAverage) {
    XFile xfile = scannedFile(FILETYPE_MP3);
    ASSERT_TRUE(ParseMp3File(xfile, TpnFilePath::FromNative(fixturePath("vbr.mp3"))));
    // The first frame (which carries the Xing header) is coded at 128 kbit/s
    // or more; the stream's average is near 62.
    EXPECT_GE(xfile.music.bitrate, 55);
    EXPECT_LE(xfile.music.bitrate, 70);
    // The hint follows the averaged rate, so this file gets the same hint as the 128 and 64 kbit/s
    // fixtures rather than cbr192's.
    EXPECT_EQ(XFILE_NO_TRANSCODING_BITRATE, xfile.music.transcodingtype);
}

// The same tags stored as ID3v2.3 and as ID3v2.4 must give identical texts, year and track fields;
// expectFixtureTexts is called with false here, while the MPEG-4 tests use its default.
TEST_F(Mp3FileParserTest, Version3And4FixturesGiveTheSameTags) {
    for (const char* file : {"cbr128.mp3", "id3v24.mp3"}) {
        SCOPED_TRACE(file);
        XFile xfile = scannedFile(FILETYPE_MP3);
        ASSERT_TRUE(ParseMp3File(xfile, TpnFilePath::FromNative(fixturePath(file))));
        expectFixtureTexts(xfile.music, false);
        EXPECT_EQ(2004, xfile.music.year);
        EXPECT_EQ(3, xfile.music.tracknumber);
        EXPECT_EQ(12, xfile.music.trackcount);
    }
}

TEST_F(Mp3FileParserTest, TagVersions2To4GiveEqualFields) {
    // Version 2 uses the three-letter frame names and 2.3 and 2.4 use the four-letter ones;
    // between 2.3 and 2.4 only the year frame differs, TYER against TDRC.
    auto tag = [](int version) {
        const bool v2 = version == 2;
        std::string frames = id3v2Frame(version, v2 ? "TT2" : "TIT2", id3Text(0, "Title")) +
                             id3v2Frame(version, v2 ? "TAL" : "TALB", id3Text(0, "Album")) +
                             id3v2Frame(version, v2 ? "TP2" : "TPE2", id3Text(0, "Band")) +
                             id3v2Frame(version, v2 ? "TCM" : "TCOM", id3Text(0, "Composer")) +
                             id3v2Frame(version, v2 ? "TCO" : "TCON", id3Text(0, "(8)")) +
                             id3v2Frame(version, v2 ? "TRK" : "TRCK", id3Text(0, "4/9")) +
                             id3v2Frame(version, v2 ? "TPA" : "TPOS", id3Text(0, "1/2")) +
                             id3v2Frame(version, v2 ? "TBP" : "TBPM", id3Text(0, "120")) +
                             id3v2Frame(version, v2 ? "COM" : "COMM", id3Text(0, std::string("eng") + "COMM" + '\0' + "Note"));
        frames += id3v2Frame(version, version == 4 ? "TDRC" : (v2 ? "TYE" : "TYER"), id3Text(0, "1987"));
        return id3v2Tag(version, frames);
    };
    for (int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const XFile xfile = Parse(tag(version));
        EXPECT_EQ("Title", xfile.music.name);
        EXPECT_EQ("Album", xfile.music.album);
        EXPECT_EQ("Band", xfile.music.artist); // TPE1 absent: the next of TPE2, TPE3, TCOM
        EXPECT_EQ("Composer", xfile.music.composer);
        EXPECT_EQ("Jazz", xfile.music.genre);
        EXPECT_EQ("Note", xfile.music.comment);
        EXPECT_EQ(1987, xfile.music.year);
        EXPECT_EQ(4, xfile.music.tracknumber);
        EXPECT_EQ(9, xfile.music.trackcount);
        EXPECT_EQ(1, xfile.music.discnumber);
        EXPECT_EQ(2, xfile.music.disccount);
        EXPECT_EQ(120, xfile.music.bpm);
    }
}

// Each stored TCON text is written as UTF-8 (encoding 3) in both 2.3 and 2.4 tags and must give
// the listed genre. A known number in parentheses maps to its name, and the other rows pin how
// out-of-range numbers, trailing text, an overlong number and an unclosed parenthesis are treated.
TEST_F(Mp3FileParserTest, GenreTextFollowsTheNumberRule) {
    const struct {
        const char* stored;
        const char* genre;
    } cases[] = {
        {"(17)", "Rock"},
        {"(17)Ignored", "Rock"},
        {"(147)", "Synthpop"},
        {"(255)xx", "(255)xx"},
        {"(200)xx", "xx"},
        {"(200)x", "(200)x"},
        {"(148)\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
        {"(99999999999999999999)ab", "(99999999999999999999)ab"},
        {"Trip Hop", "Trip Hop"},
        {"(12", "(12"},
    };
    for (int version : {3, 4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.stored) + " v2." + std::to_string(version));
            const XFile xfile = Parse(id3v2Tag(version, id3v2Frame(version, "TCON", id3Text(3, c.stored))));
            EXPECT_EQ(c.genre, xfile.music.genre);
        }
    }
}

// The same text goes into both TRCK and TPOS, so track and disc parsing must agree. The part
// before '/' is the number and the part after it is the count; a missing count gives 0, and text
// that is not a number gives 0 for both.
TEST_F(Mp3FileParserTest, TrackAndDiscNumbers) {
    const struct {
        const char* stored;
        unsigned short number;
        unsigned short count;
    } cases[] = {{"7", 7, 0}, {"3/12", 3, 12}, {"05/", 5, 0}, {"x", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const XFile xfile = Parse(id3v2Tag(3, id3v2Frame(3, "TRCK", id3Text(0, c.stored)) +
                                                  id3v2Frame(3, "TPOS", id3Text(0, c.stored))));
        EXPECT_EQ(c.number, xfile.music.tracknumber);
        EXPECT_EQ(c.count, xfile.music.trackcount);
        EXPECT_EQ(c.number, xfile.music.discnumber);
        EXPECT_EQ(c.count, xfile.music.disccount);
    }
}

TEST_F(Mp3FileParserTest, TextEncodingsComeOutAsUtf8) {
    const std::string accents = "caf\xc3\xa9 \xc3\xbc";            // café ü
    const std::string cjk = "\xe9\x9f\xb3\xe6\xa5\xbd";              // 音楽
    const std::string emoji = "\xf0\x9f\x8e\xb5 \xf0\x9f\x98\x80"; // two emoji
    // UTF-16 text is stored as a little-endian byte-order mark followed by the utf16le form; the
    // CJK and emoji rows also check characters that need more than two UTF-8 bytes.
    auto utf16WithMark = [](const std::string& text) { return std::string("\xff\xfe") + utf16le(text); };
    const struct {
        const char* what;
        uint8_t encoding;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"Latin-1", 0, "caf\xe9 \xfc", accents},
        {"UTF-16 accents", 1, utf16WithMark(accents), accents},
        {"UTF-16 CJK", 1, utf16WithMark(cjk), cjk},
        {"UTF-16 emoji", 1, utf16WithMark(emoji), emoji},
        {"UTF-8 accents", 3, accents, accents},
        {"UTF-8 CJK", 3, cjk, cjk},
        {"UTF-8 emoji", 3, emoji, emoji},
    };
    for (int version : {3, 4}) {
        for (const auto& c : cases) {
            if (version == 3 && c.encoding == 3)
                continue; // UTF-8 frames exist from version 4 on
            SCOPED_TRACE(std::string(c.what) + " v2." + std::to_string(version));
            // Title and artist use the same encoding and text, so both fields must come out as
            // identical UTF-8.
            const XFile xfile = Parse(id3v2Tag(version, id3v2Frame(version, "TIT2", id3Text(c.encoding, c.stored)) +
                                                            id3v2Frame(version, "TPE1", id3Text(c.encoding, c.stored))));
            EXPECT_EQ(c.expected, xfile.music.name);
            EXPECT_EQ(c.expected, xfile.music.artist);
        }
    }
}

// Encoding byte 9 is none of the ID3 encodings: the parser logs it once, and the title falls back
// to the display name instead of staying empty.
TEST_F(Mp3FileParserTest, UnknownEncodingGivesAnEmptyTextAndTheDisplayName) {
    const XFile xfile = Parse(id3v2Tag(4, id3v2Frame(4, "TIT2", id3Text(9, "Title"))));
    EXPECT_EQ(1u, _log.Count("Encoding Unknown!!! (9)"));
    EXPECT_EQ("Display Name", xfile.music.name);
}

// The version 1 tag follows the audio at the end of the file. The version 2 title wins, while the
// artist and genre, which version 2 lacks, come from version 1: its Latin-1 byte is converted to
// UTF-8 and genre 17 becomes Rock.
TEST_F(Mp3FileParserTest, Version1TagFillsWhatVersion2Lacks) {
    const std::string bytes =
        id3v2Tag(3, id3v2Frame(3, "TIT2", id3Text(0, "From v2"))) + mpegFrames(20) + id3v1Tag("From v1", "Artist \xe9", 17);
    XFile xfile = scannedFile(FILETYPE_MP3);
    ASSERT_TRUE(ParseMp3File(xfile, writeFile(_folder.File("both.mp3"), bytes)));
    EXPECT_EQ("From v2", xfile.music.name);
    EXPECT_EQ("Artist \xc3\xa9", xfile.music.artist);
    EXPECT_EQ("Rock", xfile.music.genre);
}

TEST_F(Mp3FileParserTest, CorruptCompressedFramesLeaveTheOthersReadable) {
    // Compressed frames: v2.3 with the decompressed size ahead of the data,
    // v2.4 with a data length indicator; neither holds a valid zlib stream.
    const std::string broken = std::string("\x78\x9c\xff\xff\x00\x13\x37", 7) + std::string(7, '\x42');
    // The frame size counts the four bytes ahead of the data as well as the data; for v2.3 those
    // bytes are the decompressed size, be32(256).
    const std::string v23 = std::string("TIT2") + be32(4 + broken.size()) + std::string("\x00\x80", 2) + be32(256) + broken;
    // For v2.4 the four bytes ahead of the data are the data length indicator that the flags
    // announce.
    const std::string v24 = std::string("TIT2") + be32(4 + broken.size()) + std::string("\x00\x09", 2) +
                            std::string("\x00\x00\x02\x00", 4) + broken;
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const XFile xfile =
            Parse(id3v2Tag(version, (version == 3 ? v23 : v24) + id3v2Frame(version, "TALB", id3Text(0, "Album"))));
        // The unreadable title falls back to the display name, while the album frame after it is
        // still read.
        EXPECT_EQ("Display Name", xfile.music.name);
        EXPECT_EQ("Album", xfile.music.album);
    }
}

// With no tag at all, the name falls back to the display name, an album already set is kept, and
// channels and bitrate come from the frames written by mpegFrames(40, true).
TEST_F(Mp3FileParserTest, DefaultsFillWhatNoTagGives) {
    XFile xfile = scannedFile(FILETYPE_MP3);
    xfile.music.album = "kept";
    ASSERT_TRUE(ParseMp3File(xfile, writeFile(_folder.File("bare.mp3"), mpegFrames(40, true))));
    EXPECT_EQ("Display Name", xfile.music.name);
    EXPECT_EQ("kept", xfile.music.album);
    EXPECT_EQ(1, xfile.music.channels);
    EXPECT_EQ(128, xfile.music.bitrate);
    EXPECT_EQ(0u, xfile.music.starttime);
}

TEST_F(Mp3FileParserTest, FilesWithoutAudioAreRefused) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text.mp3", std::string(5000, 'a')},
        {"tag-only.mp3", id3v2Tag(3, id3v2Frame(3, "TIT2", id3Text(0, "Title")))},
        {"empty.mp3", std::string()},
    };
    // Plain text, a tag with no audio after it, and an empty file are each refused with the same
    // message naming the path, and isMusic stays false. A missing file is refused too, but its log
    // is not checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log for each case lets every count be exactly one.
        _log.Clear();
        XFile xfile = scannedFile(FILETYPE_MP3);
        const std::string path = _folder.File(c.name);
        EXPECT_FALSE(ParseMp3File(xfile, writeFile(path, c.bytes)));
        EXPECT_FALSE(xfile.isMusic);
        EXPECT_EQ(1u, _log.Count("MP3 error. Not tag found: " + path));
    }
    XFile missing = scannedFile(FILETYPE_MP3);
    EXPECT_FALSE(ParseMp3File(missing, TpnFilePath::FromNative(_folder.File("missing.mp3"))));
}

// An XFile typed M4A and already marked as music trips two logged assertions, yet the file is
// still parsed and the call returns true.
TEST_F(Mp3FileParserTest, WrongTypeAndRepeatedMusicAreReportedButRead) {
    XFile xfile = scannedFile(FILETYPE_M4A);
    xfile.isMusic = true;
    EXPECT_TRUE(ParseMp3File(xfile, TpnFilePath::FromNative(fixturePath("cbr128.mp3"))));
    EXPECT_TRUE(_log.Has(LogCapture::Assertion("xfile.fileType == FILETYPE_MP3")));
    EXPECT_TRUE(_log.Has(LogCapture::Assertion("!xfile.isMusic")));
}
