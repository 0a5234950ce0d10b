/*
 * Tests the library exporter, which writes a listing of file names as UTF-8 lines under a "# N
 * files" header, and the CRC-16 list digest. FakeClock supplies the time, so the one-minute
 * spacing between exports can be stepped exactly. Listing builds the strided record array that
 * NameList takes, with optional null name pointers. Each case runs Export and then inspects the
 * file on disk, its inode, any leftover .tmp file and LastExportTime.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/export/LibraryExport.h"
#include "plugins/export/ListDigest.h"
#include "support/TemporaryFolder.h"

namespace library_export {
namespace {

class FakeClock : public Clock {
public:
    int64_t NowSeconds() const override { return now; }
    // Any fixed start works; the cases only add seconds to it.
    int64_t now = 1'700'000'000;
};

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Returns 0 when stat fails, so a missing file compares as inode 0.
ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A library listing as the query hands it over: records whose first field is
// the name pointer.
struct Listing {
    // A true missing[i] stores a null pointer for name i while its text stays in names. A shorter
    // missing vector leaves the remaining names present.
    explicit Listing(std::vector<std::u16string> texts, std::vector<bool> missing = {}) : names(std::move(texts))
    {
        for (size_t i = 0; i < names.size(); ++i)
            pointers.push_back(i < missing.size() && missing[i] ? nullptr : names[i].c_str());
    }
    // The stride is one pointer, since each record holds only the name pointer. The returned view
    // points into pointers, so the Listing must outlive it.
    NameList List() const { return {pointers.data(), sizeof(const char16_t*), pointers.size()}; }

    std::vector<std::u16string> names;
    std::vector<const char16_t*> pointers;
};

class ExportCoreTest : public ::testing::Test {
protected:
    tpn_test::TemporaryFolder folder;
    std::string path = folder.File(LibraryExporter::kFileName);
    FakeClock clock;
    Utf8Names utf8;
    // exporter is declared after path, clock and utf8, so they are built before it is handed them.
    LibraryExporter exporter{path, clock, utf8};
};

TEST(ListDigestTest, CrcOfTheCheckStringAndRegisterCarriedAcrossNames)
{
    const std::string check = "123456789";
    // 0x29B1 for "123456789" from a start of 0xFFFF is the known check value of
    // CRC-16/CCITT-FALSE.
    EXPECT_EQ(0x29B1, Crc16Update(0xFFFF, reinterpret_cast<const uint8_t*>(check.data()), check.size()));

    // "ab" then "c" digests the bytes of "abc": nothing between names.
    ListDigest split;
    split.AddName(u"ab", 2);
    split.AddName(u"", 0);
    split.AddName(u"c", 1);
    ListDigest whole;
    whole.AddName(u"abc", 3);
    EXPECT_EQ(whole, split);
    // Names are digested as UTF-16 code units, low byte first, so "abc" feeds a,0,b,0,c,0.
    const uint8_t bytes[] = {'a', 0, 'b', 0, 'c', 0};
    EXPECT_EQ(Crc16Update(0xFFFF, bytes, sizeof bytes), whole.Crc());
}

TEST_F(ExportCoreTest, WritesTheExactBytesOfTheFormat)
{
    const std::u16string longName = u"/m/" + std::u16string(1097, u'x');  // 1,100 bytes written
    struct Case {
        const char* what;
        Listing listing;
        std::string expected;
    } cases[] = {
        {"empty library", Listing({}), "# 0 files\r\n"},
        {"three files", Listing({u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3"}),
         "# 3 files\r\n/m/a.mp3\r\n/m/b.mp3\r\n/m/c.mp3\r\n"},
        {"accented, CJK and surrogate pair", Listing({u"/m/Café.mp3", u"/m/音楽.mp3", u"/m/\U0001F3B5.mp3"}),
         "# 3 files\r\n/m/Caf\xC3\xA9.mp3\r\n/m/\xE9\x9F\xB3\xE6\xA5\xBD.mp3\r\n/m/\xF0\x9F\x8E\xB5.mp3\r\n"},
        {"over-long, empty and missing names counted, not listed",
         Listing({longName, u"", u"/m/ok.mp3", u"/m/gone.mp3"}, {false, false, false, true}),
         "# 4 files\r\n/m/ok.mp3\r\n"},
    };
    // Every case exports with force true to the same path, replacing the previous case's file. No
    // .tmp may remain after success.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(exporter.Export(c.listing.List(), true));
        EXPECT_EQ(c.expected, readFile(path));
        EXPECT_NE(0, ::access((path + ".tmp").c_str(), F_OK));
    }
}

TEST_F(ExportCoreTest, NameOfExactlyTheLimitIsListed)
{
    // The name is exactly kMaximumWrittenName characters, all ASCII, so its UTF-8 length equals
    // the limit.
    const std::u16string name = u"/" + std::u16string(LibraryExporter::kMaximumWrittenName - 1, u'y');
    const Listing listing({name});
    ASSERT_TRUE(exporter.Export(listing.List(), true));
    // Copying char16_t to char unit by unit gives the right bytes only because every unit is
    // ASCII.
    EXPECT_EQ("# 1 files\r\n" + std::string(name.begin(), name.end()) + "\r\n", readFile(path));
}

TEST_F(ExportCoreTest, UnchangedListingWritesNothingAndChangesWaitAMinute)
{
    const Listing first({u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3"});
    ASSERT_TRUE(exporter.Export(first.List(), true));
    const ino_t inode = inodeOf(path);
    const int64_t exportedAt = clock.now;

    // 59 seconds after the export is not yet due; 60 seconds is.
    clock.now += 59;
    EXPECT_FALSE(exporter.IsDue());
    clock.now += 1;
    ASSERT_TRUE(exporter.IsDue());
    // With force false and an unchanged listing, Export returns true but leaves both the file and
    // the export time alone.
    ASSERT_TRUE(exporter.Export(first.List(), false));
    EXPECT_EQ(inode, inodeOf(path)) << "an unchanged listing must not be rewritten";
    EXPECT_EQ(exportedAt, exporter.LastExportTime());

    // Changing one letter's case changes the listing, so the file is rewritten and the time
    // advanced. Thirty seconds later it is not due again.
    const Listing renamed({u"/m/a.mp3", u"/m/B.mp3", u"/m/c.mp3"});
    ASSERT_TRUE(exporter.Export(renamed.List(), false));
    EXPECT_EQ("# 3 files\r\n/m/a.mp3\r\n/m/B.mp3\r\n/m/c.mp3\r\n", readFile(path));
    EXPECT_EQ(clock.now, exporter.LastExportTime());
    clock.now += 30;
    EXPECT_FALSE(exporter.IsDue());
}

TEST_F(ExportCoreTest, ReorderingAndCrcCollisionsRewrite)
{
    struct Case {
        const char* what;
        Listing before;
        Listing after;
    } cases[] = {
        {"same names reordered", Listing({u"/m/a.mp3", u"/m/b.mp3"}), Listing({u"/m/b.mp3", u"/m/a.mp3"})},
        // These two names share their CRC-16 (0xE6CD).
        {"CRC-16 collision", Listing({u"/m/byev.mp3"}), Listing({u"/m/caaa.mp3"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(exporter.Export(c.before.List(), true));
        // The clock moves a full minute so the second Export is due.
        clock.now += 60;
        ASSERT_TRUE(exporter.Export(c.after.List(), false));
        const std::u16string& last = c.after.names.back();
        EXPECT_NE(std::string::npos, readFile(path).find(std::string(last.begin(), last.end()) + "\r\n"));
    }
    ListDigest one, other;
    one.AddName(u"/m/byev.mp3", 11);
    other.AddName(u"/m/caaa.mp3", 11);
    EXPECT_EQ(one.Crc(), other.Crc());
}

TEST_F(ExportCoreTest, FailedWriteKeepsThePreviousExportAndRetries)
{
    const Listing first({u"/m/a.mp3"});
    ASSERT_TRUE(exporter.Export(first.List(), true));
    const std::string previous = readFile(path);
    const int64_t exportedAt = exporter.LastExportTime();

    // Every write into the temporary file fails as on a full disk.
    ASSERT_EQ(0, ::symlink("/dev/full", (path + ".tmp").c_str()));
    clock.now += 60;
    const Listing second({u"/m/a.mp3", u"/m/b.mp3"});
    // The failed Export returns false, keeps the old file and time, and removes the temporary
    // link, so IsDue stays true for a retry.
    EXPECT_FALSE(exporter.Export(second.List(), false));
    EXPECT_EQ(previous, readFile(path));
    EXPECT_NE(0, ::access((path + ".tmp").c_str(), F_OK)) << "the temporary file must be gone";
    EXPECT_EQ(exportedAt, exporter.LastExportTime());
    EXPECT_TRUE(exporter.IsDue());

    clock.now += 60;
    // The retry succeeds now that the symlink is gone.
    ASSERT_TRUE(exporter.Export(second.List(), false));
    EXPECT_EQ("# 2 files\r\n/m/a.mp3\r\n/m/b.mp3\r\n", readFile(path));
}

TEST_F(ExportCoreTest, MissingFolderFailsWithoutAFile)
{
    Utf8Names names;
    // The target folder does not exist, so Export fails, and LastExportTime stays 0, its value
    // before any export.
    LibraryExporter lost(folder.File("missing/") + LibraryExporter::kFileName, clock, names);
    const Listing listing({u"/m/a.mp3"});
    EXPECT_FALSE(lost.Export(listing.List(), true));
    EXPECT_EQ(0, lost.LastExportTime());
}

}  // namespace
}  // namespace library_export
