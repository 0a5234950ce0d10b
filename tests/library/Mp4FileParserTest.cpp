/*
 * Tests ParseMp4File and the MPEG-4 helpers on fixture files, on fixtures patched in place, and on
 * containers assembled with the atom helper. The cases cover brand and codec handling with the
 * resulting file type and transcoding hint, bit rate, and refusal of unusable clocks and malformed
 * atom trees. They also cover a truncated media data atom, metadata item decoding, brand and ALAC
 * detection, and protected sample entries that expose their protection atoms. Refusals are checked
 * through the exact message that LogCapture records for the path written.
 */
#include <string>

#include <gtest/gtest.h>

#include "library/ByteSource.h"
#include "library/MediaFileParser.h"
#include "library/Mp4Helpers.h"
#include "library/TagTestFiles.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using namespace tpn_test;

namespace {

class Mp4FileParserTest : public ::testing::Test {
protected:
    // The written path is kept in _path so that ContainerMessage and the log checks name the same
    // file.
    bool ParseBytes(XFile& xfile, const std::string& name, const std::string& bytes) {
        _path = _folder.File(name);
        return ParseMp4File(xfile, writeFile(_path, bytes));
    }
    std::string ContainerMessage() const {
        return "Error, file " + _path + " does not seem to have a valid MPEG-4 container";
    }

    TemporaryFolder _folder;
    LogCapture _log;
    std::string _path;
};

// Offset of the first byte after an atom's type in the file, searched by name.
size_t atomData(const std::string& bytes, const std::string& type) {
    // This is a raw byte search for the type's first occurrence; the result minus 8 is the atom's
    // 32-bit size field, which the tests below patch.
    const size_t at = bytes.find(type);
    EXPECT_NE(std::string::npos, at) << type;
    return at + 4;
}

} // namespace

TEST_F(Mp4FileParserTest, FixturesByBrandAndCodec) {
    const struct {
        const char* file;
        XFileType type;
        XFileTranscoding hint;
        unsigned short channels;
        unsigned int samplerate;
    } cases[] = {
        {"brand-m4a.m4a", FILETYPE_M4A, XFILE_NO_TRANSCODING_BITRATE, 2, 44100},
        {"brand-mp42.m4a", FILETYPE_M4A, XFILE_TRANSCODING_EXPECTED, 2, 44100},
        {"mono-aac.m4a", FILETYPE_M4A, XFILE_NO_TRANSCODING_BITRATE, 1, 44100},
        {"alac96.m4a", FILETYPE_ALAC, XFILE_TRANSCODING_EXPECTED, 2, 96000},
    };
    // Only alac96 is expected to become FILETYPE_ALAC. Both the mp42 brand and ALAC expect
    // XFILE_TRANSCODING_EXPECTED, and alac96 lasts about 1000 while the others last about 2000,
    // within 50.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        XFile xfile = scannedFile(FILETYPE_M4A);
        ASSERT_TRUE(ParseMp4File(xfile, TpnFilePath::FromNative(fixturePath(c.file))));
        EXPECT_TRUE(xfile.isMusic);
        EXPECT_EQ(c.type, xfile.fileType);
        EXPECT_EQ(c.hint, xfile.music.transcodingtype);
        EXPECT_EQ(c.channels, xfile.music.channels);
        EXPECT_EQ(c.samplerate, xfile.music.samplerate);
        EXPECT_NEAR(c.file == std::string("alac96.m4a") ? 1000 : 2000, xfile.music.time, 50);
        EXPECT_EQ(xfile.music.time, xfile.music.stoptime);
        expectFixtureTexts(xfile.music);
        EXPECT_EQ(2004, xfile.music.year);
        EXPECT_EQ(3, xfile.music.tracknumber);
        EXPECT_EQ(12, xfile.music.trackcount);
    }
}

TEST_F(Mp4FileParserTest, BitRateFromTheDescriptorOrTheSampleSizes) {
    XFile aac = scannedFile(FILETYPE_M4A);
    ASSERT_TRUE(ParseMp4File(aac, TpnFilePath::FromNative(fixturePath("brand-m4a.m4a"))));
    // The AAC rate must lie within 8 of 126 and the ALAC rate within 40 of 897.
    EXPECT_NEAR(126, aac.music.bitrate, 8);
    XFile alac = scannedFile(FILETYPE_M4A);
    ASSERT_TRUE(ParseMp4File(alac, TpnFilePath::FromNative(fixturePath("alac96.m4a"))));
    EXPECT_NEAR(897, alac.music.bitrate, 40);
}

TEST_F(Mp4FileParserTest, OtherBrandIsSkippedWithTheFtypWarning) {
    XFile xfile = scannedFile(FILETYPE_M4A);
    xfile.music.album = "stale";
    const std::string path = fixturePath("brand-isom.m4a");
    // A brand other than M4A or mp42 refuses an M4A file with one warning, and the album that was
    // set beforehand is cleared as well.
    EXPECT_FALSE(ParseMp4File(xfile, TpnFilePath::FromNative(path)));
    EXPECT_EQ(1u, _log.Count("MP4 warning. File " + path + " with invalid 'ftyp' was skipped"));
    EXPECT_FALSE(xfile.isMusic);
    EXPECT_EQ("", xfile.music.album);
}

TEST_F(Mp4FileParserTest, BrandsMatterOnlyForM4a) {
    // The same isom-branded file is accepted when typed M4P or M4V; it keeps that type and gets
    // XFILE_NO_TRANSCODING_DRM_PLAY.
    for (XFileType type : {FILETYPE_M4P, FILETYPE_M4V}) {
        XFile xfile = scannedFile(type);
        ASSERT_TRUE(ParseMp4File(xfile, TpnFilePath::FromNative(fixturePath("brand-isom.m4a"))));
        EXPECT_EQ(type, xfile.fileType);
        EXPECT_EQ(XFILE_NO_TRANSCODING_DRM_PLAY, xfile.music.transcodingtype);
        EXPECT_EQ(44100u, xfile.music.samplerate);
    }
}

TEST_F(Mp4FileParserTest, Mp42WithoutPlainAacIsRefused) {
    std::string bytes = fixtureBytes("brand-mp42.m4a");
    // AudioSpecificConfig 0x12 0x10 (LC, 44100 Hz, 2 channels) becomes SBR.
    const size_t config = bytes.find("\x12\x10", atomData(bytes, "esds"));
    ASSERT_NE(std::string::npos, config);
    bytes[config] = '\x2a';
    XFile xfile = scannedFile(FILETYPE_M4A);
    EXPECT_FALSE(ParseBytes(xfile, "he-aac.m4a", bytes));
    // The warning carries the object type and sub-type that the parser read from the patched
    // descriptor.
    EXPECT_EQ(1u, _log.Count("MP4 warning. Invalid type 64 and/or sub-type 5 for " + _path));
    EXPECT_FALSE(xfile.isMusic);
}

TEST_F(Mp4FileParserTest, UnusableTrackClockIsRefused) {
    const struct {
        const char* what;
        uint32_t timeScale;
        uint32_t duration;
    } cases[] = {
        {"time scale 0", 0, 88200},
        {"more milliseconds than 32 bits hold", 1, 0xffffffff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = fixtureBytes("brand-m4a.m4a");
        // mdhd: version and flags, creation, modification, time scale, duration.
        const size_t mdhd = atomData(bytes, "mdhd");
        // Offset 12 skips the version and flags and the two 4-byte times, and exactly 8 bytes are
        // replaced, so every size in the file stays valid.
        bytes.replace(mdhd + 12, 8, be32(c.timeScale) + be32(c.duration));
        XFile xfile = scannedFile(FILETYPE_M4A);
        EXPECT_FALSE(ParseBytes(xfile, "clock.m4a", bytes));
        EXPECT_EQ(1u, _log.Count(ContainerMessage()));
        EXPECT_FALSE(xfile.isMusic);
        _log.Clear();
    }
}

TEST_F(Mp4FileParserTest, MalformedContainersAreRefused) {
    const std::string good = fixtureBytes("brand-m4a.m4a");
    // moov is the offset of the movie atom's size field, 4 bytes before its type.
    const size_t moov = good.find("moov") - 4;
    std::string childPastParent = good;
    // trak's size is raised to 0x7fffffff, far past the end of its parent.
    childPastParent.replace(atomData(good, "trak") - 8, 4, be32(0x7fffffff));
    std::string sizeBelowHeader = good;
    // mdia's size becomes 4, smaller than an 8-byte atom header.
    sizeBelowHeader.replace(atomData(good, "mdia") - 8, 4, be32(4));
    std::string deep;
    // Forty nested trak atoms inside moov; this depth must be refused.
    for (int i = 0; i < 40; ++i)
        deep = atom("trak", deep);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not MPEG-4", std::string(3000, 'x')},
        {"empty", std::string()},
        {"cut inside moov", good.substr(0, moov + 200)},
        {"child past its parent", childPastParent},
        {"size below the header", sizeBelowHeader},
        {"nesting too deep", atom("ftyp", "M4A ") + atom("moov", deep)},
        {"no moov", atom("ftyp", "M4A ") + atom("mdat", std::string(100, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XFile xfile = scannedFile(FILETYPE_M4A);
        EXPECT_FALSE(ParseBytes(xfile, "bad.m4a", c.bytes));
        EXPECT_EQ(1u, _log.Count(ContainerMessage()));
        _log.Clear();
    }
    XFile missing = scannedFile(FILETYPE_M4A);
    EXPECT_FALSE(ParseMp4File(missing, TpnFilePath::FromNative(_folder.File("missing.m4a"))));
}

TEST_F(Mp4FileParserTest, MediaDataCutShortStillReads) {
    // A cut download: the media data atom, last in the file, runs past its end.
    const std::string fixture = fixtureBytes("brand-m4a.m4a");
    const size_t moov = fixture.find("moov") - 4;
    // Keeps the fixture's first 28 bytes, then moov and everything after it, then an mdat whose
    // size claims 100000 bytes although only 100 follow.
    const std::string bytes = fixture.substr(0, 28) + fixture.substr(moov) + be32(100000) + "mdat" + std::string(100, '\0');
    XFile xfile = scannedFile(FILETYPE_M4A);
    EXPECT_TRUE(ParseBytes(xfile, "cut.m4a", bytes));
    EXPECT_EQ("Fixture Title", xfile.music.name);
}

TEST_F(Mp4FileParserTest, GenreNumberAndMetadataItemsFromBuiltAtoms) {
    auto item = [](const std::string& name, uint32_t type, const std::string& value) {
        // Each item wraps a data atom whose payload starts with the 32-bit data type and a 32-bit
        // zero, followed by the value.
        return atom(name, atom("data", be32(type) + be32(0) + value));
    };
    // mdhd has time scale 48000 and duration 96000, so the expected sample rate is 48000 and the
    // time 96000 / 48000 s, that is 2000.
    const std::string mdhd = atom("mdhd", std::string(4, '\0') + be32(0) + be32(0) + be32(48000) + be32(96000) + be32(0));
    // The numeric gnre item must win over the "Ignored" ©gen text. disk gives 2 of 3, trkn gives
    // track 5 with count 0, ©nam is stored with data type 2 and ©day gives year 1999.
    const std::string list = item("gnre", 0, be16(18)) + item("\xA9gen", 1, "Ignored") +
                             item("tmpo", 21, be16(98)) + item("disk", 0, be16(0) + be16(2) + be16(3)) +
                             item("trkn", 0, be16(0) + be16(5) + be16(0) + be16(0)) +
                             item("\xA9nam", 2, std::string("\x00\x53\x00\xe9\x4e\x2d", 6)) + item("\xA9" "day", 1, "1999-04-01");
    // The movie atom with a 64-bit size.
    auto largeAtom = [](const std::string& type, const std::string& data) {
        // Size field 1 announces a 64-bit size in the 8 bytes after the type: a zero high word,
        // then a low word counting the 16-byte header plus the data.
        return be32(1) + type + be32(0) + be32(static_cast<uint32_t>(16 + data.size())) + data;
    };
    // meta has 4 bytes of version and flags before its hdlr and ilst children, and the trak holds
    // only mdia/mdhd.
    const std::string file = atom("ftyp", "M4A " + be32(0)) +
                             largeAtom("moov", atom("trak", atom("mdia", mdhd)) +
                                              atom("udta", atom("meta", be32(0) + atom("hdlr", std::string(24, '\0')) +
                                                                            atom("ilst", list))));
    XFile xfile = scannedFile(FILETYPE_M4A);
    // Preset so the test can show that a trkn count of 0 leaves it alone.
    xfile.music.trackcount = 7;
    ASSERT_TRUE(ParseBytes(xfile, "built.m4a", file));
    EXPECT_EQ("Rock", xfile.music.genre); // 18 - 1
    EXPECT_EQ(98, xfile.music.bpm);
    EXPECT_EQ(2, xfile.music.discnumber);
    EXPECT_EQ(3, xfile.music.disccount);
    EXPECT_EQ(5, xfile.music.tracknumber);
    EXPECT_EQ(7, xfile.music.trackcount); // a count of 0 keeps the value
    EXPECT_EQ("S\xc3\xa9\xe4\xb8\xad", xfile.music.name);
    EXPECT_EQ(1999, xfile.music.year);
    EXPECT_EQ(48000u, xfile.music.samplerate);
    EXPECT_EQ(2000u, xfile.music.time);
    EXPECT_EQ(2, xfile.music.channels); // no sample entry tells
}

TEST(Mp4Helpers, BrandsAndAlacEntry) {
    const struct {
        const char* file;
        bool m4a;
        bool mp42;
        bool alac;
    } cases[] = {
        {"brand-m4a.m4a", true, false, false},
        {"brand-mp42.m4a", false, true, false},
        {"brand-isom.m4a", false, false, false},
        {"alac96.m4a", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = fixtureBytes(c.file);
        // Mp4File::Read parses the fixture from memory; alac96 carries the M4A brand as well as an
        // ALAC sample entry.
        const MemoryByteSource source(bytes.data(), bytes.size());
        const std::unique_ptr<Mp4File> file = Mp4File::Read(source);
        ASSERT_TRUE(file);
        EXPECT_EQ(c.m4a, IsM4aMajorBrand(file.get()));
        EXPECT_EQ(c.mp42, IsMp42MajorBrand(file.get()));
        EXPECT_EQ(c.alac, HasAlacSampleEntry(file.get()));
    }
    // A lowercase m4a brand also counts as M4A, even with an empty moov.
    const std::string lower = atom("ftyp", "m4a " + be32(0)) + atom("moov", "");
    const MemoryByteSource source(lower.data(), lower.size());
    EXPECT_TRUE(IsM4aMajorBrand(Mp4File::Read(source).get()));
    LogCapture log;
    // A null file returns false and logs an assertion on handle.
    EXPECT_FALSE(HasAlacSampleEntry(nullptr));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("handle")));
}

TEST(Mp4Reader, ProtectedSampleEntriesExposeTheirProtectionAtoms) {
    const std::string sinf = atom("sinf", atom("frma", "mp4a") + atom("schm", std::string(12, '\0')));
    const struct {
        const char* entry;
        size_t fields;
    } cases[] = {{"enca", 28}, {"drms", 28}, {"drmi", 78}, {"encv", 78}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each protected entry gets zero-filled fields, 28 or 78 bytes depending on the entry
        // type, before its sinf child, and the reader must still find sinf.frma beneath it.
        const std::string stsd = atom("stsd", be32(0) + be32(1) + atom(c.entry, std::string(c.fields, '\0') + sinf));
        const std::string bytes =
            atom("moov", atom("trak", atom("mdia", atom("minf", atom("stbl", stsd)))));
        const MemoryByteSource source(bytes.data(), bytes.size());
        const std::unique_ptr<Mp4File> file = Mp4File::Read(source);
        ASSERT_TRUE(file);
        const Mp4Atom* frma =
            file->Find(std::string("moov.trak.mdia.minf.stbl.stsd.") + c.entry + ".sinf.frma");
        ASSERT_TRUE(frma);
        std::vector<unsigned char> data;
        ASSERT_TRUE(file->ReadData(*frma, data, 16));
        // frma's data is the four-character format code written into it.
        EXPECT_EQ("mp4a", std::string(data.begin(), data.end()));
    }
}
