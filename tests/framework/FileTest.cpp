// Files on disk: CFile, CStdioFile line reading, and archives over real files.
#include <fstream>

#include <gtest/gtest.h>

#include "cases/CaseTables.h"
#include "cases/TestClasses.h"
#include "framework/CMap.h"
#include "framework/CMemFile.h"
#include "framework/CStdioFile.h"
#include "framework/Exceptions.h"
#include "support/TemporaryFolder.h"

namespace {

CString PathOf(const std::string& path)
{
    return CString(path.c_str());
}

// Binary mode writes the bytes exactly, with no line-ending translation, so each test controls
// every byte that is read back.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the file in text mode one ReadString line at a time. A failed open is recorded as a test
// failure without leaving the helper.
std::vector<std::string> ReadLines(const std::string& path)
{
    CStdioFile file;
    EXPECT_TRUE(file.Open(PathOf(path), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    CString line;
    while (file.ReadString(line))
        lines.push_back(Units(line));
    return lines;
}

// A missing file and a create under a missing directory both give fileNotFound; opening the folder
// itself gives accessDenied.
TEST(FileTest, OpenFailuresGiveTheirCause)
{
    tpn_test::TemporaryFolder folder;
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(PathOf(folder.File("missing")), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(Units(error.m_strFileName), folder.File("missing"));
    EXPECT_FALSE(file.Open(PathOf(folder.Path()), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    EXPECT_FALSE(file.Open(PathOf(folder.File("no/such/dir")), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);

    // The constructor reports failure by throwing a heap CFileException pointer, which must be
    // freed with Delete. Its error text is expected to contain the file name.
    try {
        CFile thrown(PathOf(folder.File("missing")), CFile::modeRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        EXPECT_NE(e->GetErrorText().Find(u"missing"), -1);
        e->Delete();
    }
}

TEST(FileTest, WritesSeeksAndTruncates)
{
    tpn_test::TemporaryFolder folder;
    CFile file(PathOf(folder.File("data.bin")), CFile::modeCreate | CFile::modeReadWrite);
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetLength(), 11u);
    // Seeking 5 back from the end of 11 bytes lands at 6, so a read of 8 returns only the 5 bytes
    // that remain.
    EXPECT_EQ(file.Seek(-5, CFile::end), 6u);
    char text[8] = {};
    EXPECT_EQ(file.Read(text, 8), 5u);
    EXPECT_STREQ(text, "world");
    // Truncates the file to "hello", so reading from the start again returns 5. GetFileName gives
    // only the last path component.
    file.SetLength(5);
    file.SeekToBegin();
    EXPECT_EQ(file.Read(text, 8), 5u);
    EXPECT_EQ(file.GetFileName(), u"data.bin");
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    // modeNoTruncate keeps what is there.
    CFile again(PathOf(folder.File("data.bin")), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead);
    EXPECT_EQ(again.GetLength(), 5u);
}

TEST(FileTest, TextLinesEndAtLineFeedWithCarriageReturnDropped)
{
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("NormalBlack.INI");
    // Mixes CRLF and bare LF endings and ends without a line feed. The blank line must come back
    // as an empty string and the last fragment as a line of its own.
    WriteBytes(path, "[Button.Pushbutton]\r\n; comment\r\n\r\nImageFile = Blue\\Button.bmp\nlast");
    EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"[Button.Pushbutton]", "; comment", "",
                                                          "ImageFile = Blue\\Button.bmp", "last"}));
}

TEST(FileTest, TextEncodingsAndLongLines)
{
    tpn_test::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string longLine(10000, 'x');
    // The UTF-16 row needs its explicit length of 14 because its bytes contain zeros. Its units
    // are little-endian, with CR and LF as separate units, and the surrogate pair comes back as
    // both units.
    const Case cases[] = {
        {"utf8 mark skipped", "\xEF\xBB\xBF" "a\xC3\xA9\r\nb", {"a\\u00E9", "b"}},
        {"utf16 with mark", std::string("\xFF\xFE" "a\0\r\0\n\0\x3D\xD8\x00\xDE\n\0", 14), {"a", "\\uD83D\\uDE00"}},
        {"empty file", "", {}},
        {"only a line feed", "\n", {""}},
        {"line longer than the read-ahead", longLine + "\nend", {longLine, "end"}},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File(c.name);
        WriteBytes(path, c.bytes);
        EXPECT_EQ(ReadLines(path), c.lines) << c.name;
    }
}

TEST(FileTest, WriteStringWritesCarriageReturnsInTextMode)
{
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("out.txt");
    {
        CStdioFile file(PathOf(path), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        // In text mode each line feed is written as CR LF, and the text is written as UTF-8,
        // including four bytes for the non-BMP character.
        file.WriteString(u"one\ntwo \U0001F600\n");
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "one\r\ntwo \xF0\x9F\x98\x80\r\n");
}

TEST(FileTest, ArchiveOverAFileRoundTripsAndRefusesATruncatedCopy)
{
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("bars.dat");
    {
        CTestGroup group;
        for (int i = 0; i < 300; ++i) {
            auto* node = new CTestNode;
            node->m_name.Format(u"Control%i", i);
            node->m_value = i;
            group.m_nodes.push_back(node);
        }
        CFile file(PathOf(path), CFile::modeCreate | CFile::modeWrite);
        // A 512-byte buffer holding 300 nodes forces several flushes during the store.
        CArchive ar(&file, CArchive::store, 512);
        ar << &group;
        ar.Close();
    }
    {
        CFile file(PathOf(path), CFile::modeRead);
        CArchive ar(&file, CArchive::load, 512);
        CObject* read = ar.ReadObject(RUNTIME_CLASS(CTestGroup));
        auto* group = static_cast<CTestGroup*>(read);
        ASSERT_EQ(group->m_nodes.size(), 300u);
        EXPECT_EQ(group->m_nodes[299]->m_name, u"Control299");
        delete read;
        ar.Close();
        // The unread buffer is handed back: the file sits at the end.
        EXPECT_EQ(file.GetPosition(), file.GetLength());
    }
    {
        CFile file(PathOf(path), CFile::modeReadWrite);
        // Dropping the last 3 bytes cuts the final node short, so the load must fail with
        // endOfFile and report the file's path.
        file.SetLength(file.GetLength() - 3);
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load, 512);
        try {
            delete ar.ReadObject(RUNTIME_CLASS(CTestGroup));
            ADD_FAILURE() << "read a truncated archive";
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
            EXPECT_EQ(Units(e->m_strFileName), path);
            e->Delete();
        }
    }
}

TEST(FileTest, MemoryFileGrowsInStepsAndHandsItsBlockOver)
{
    CMemFile file(1024);
    std::vector<BYTE> bytes(3000, 0x5A);
    file.Write(bytes.data(), 1000);
    // Seeks 1500 bytes past the 1000 written; the 10-byte write there must extend the length to
    // 2510.
    file.Seek(2500, CFile::begin);
    file.Write(bytes.data(), 10);
    EXPECT_EQ(file.GetLength(), 2510u);
    BYTE probe = 1;
    file.Seek(1500, CFile::begin);
    EXPECT_EQ(file.Read(&probe, 1), 1u);
    EXPECT_EQ(probe, 0) << "the gap left by a seek reads as zeros";
    // Detach hands the block to the caller, who frees it with std::free, and leaves the file at
    // length zero.
    BYTE* block = file.Detach();
    EXPECT_EQ(block[2509], 0x5A);
    std::free(block);
    EXPECT_EQ(file.GetLength(), 0u);
}

} // namespace
