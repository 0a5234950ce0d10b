/*
 * Checks TpnFilePath, which holds its text as UTF-16: joining a component with one separator,
 * splitting at the last separator, plain concatenation, and the UTF-8 native form. The
 * TpnFileAccess fixture makes a fresh temporary directory holding one 5-byte file whose name has
 * non-ASCII characters. Through it, openFileForReading, openFileDescriptor and statFilePath are
 * shown to reach such files through the native form. TearDown removes the whole directory.
 */
#include "foundation/TpnFilePath.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

// A separator is added only between two non-empty parts and is never doubled: "/home/u/" plus
// Music gives /home/u/Music, an empty path gives just the component, and an empty component
// changes nothing.
TEST(TpnFilePath, AppendComponentAddsOneSeparator)
{
    const struct {
        std::u16string path;
        std::u16string component;
        std::u16string expected;
    } cases[] = {
        {u"/", u"Music", u"/Music"},
        {u"/home/u", u"Music", u"/home/u/Music"},
        {u"/home/u/", u"Music", u"/home/u/Music"},
        {u"", u"Music", u"Music"},
        {u"/home/u", u"", u"/home/u"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        TpnFilePath path(c.path);
        path.AppendComponent(TpnUtf16String(c.component));
        EXPECT_EQ(path.ToU16String(), c.expected);
    }
}

// The directory is everything before the last slash, except that a slash at the start stays as "/"
// and no slash at all gives "."; a trailing slash leaves an empty name.
TEST(TpnFilePath, SplitCutsAtTheLastSeparator)
{
    const struct {
        std::u16string path;
        std::u16string name;
        std::u16string directory;
    } cases[] = {
        {u"/Music/a.mp3", u"a.mp3", u"/Music"},
        {u"Music/Rock/a.mp3", u"a.mp3", u"Music/Rock"},
        {u"/a.mp3", u"a.mp3", u"/"},
        {u"song.mp3", u"song.mp3", u"."},
        {u"/Music/", u"", u"/Music"},
    };
    for (const auto& c : cases) {
        TpnUtf16String name;
        TpnFilePath directory;
        EXPECT_TRUE(TpnFilePath::Split(TpnFilePath(c.path), &name, &directory));
        EXPECT_EQ(name.ToU16String(), c.name);
        EXPECT_EQ(directory.ToU16String(), c.directory);

        TpnUtf16String nameOnly;
        // The directory output may be null; the name still comes out.
        EXPECT_TRUE(TpnFilePath::Split(TpnFilePath(c.path), &nameOnly, nullptr));
        EXPECT_EQ(nameOnly.ToU16String(), c.name);
    }
}

TEST(TpnFilePath, SplitRefusesAnEmptyPathOrNoOutputs)
{
    TpnUtf16String name;
    // An empty path fails, and so does a call with both outputs null.
    EXPECT_FALSE(TpnFilePath::Split(TpnFilePath(), &name, &name));
    EXPECT_FALSE(TpnFilePath::Split(TpnFilePath(u"/a"), nullptr, nullptr));
}

TEST(TpnFilePath, ConcatenationAddsNoSeparator)
{
    // + joins text as it is, which makes it suitable for adding an extension.
    const TpnFilePath sum = TpnFilePath(u"/Music/a") + TpnUtf16String(u".mp3");
    EXPECT_EQ(sum.ToU16String(), u"/Music/a.mp3");
}

TEST(TpnFilePath, NativeFormIsUtf8)
{
    const TpnFilePath path(u"/M\u00FCsic/\U0001F3B5.mp3");
    // Characters outside the ASCII range become multi-byte sequences, and FromNative turns them
    // back into the same UTF-16 text.
    EXPECT_EQ(path.ToNative(), "/M\xC3\xBCsic/\xF0\x9F\x8E\xB5.mp3");
    EXPECT_EQ(TpnFilePath::FromNative(path.ToNative()).ToU16String(), path.ToU16String());

    LogCapture capture;
    // A byte that is not valid UTF-8 gives an empty path with error -1 and one log line quoting
    // the raw text.
    const TpnFilePath invalid = TpnFilePath::FromNative("/a\xE9");
    EXPECT_TRUE(invalid.IsEmpty());
    EXPECT_EQ(invalid.GetErrorCode(), -1);
    EXPECT_EQ(capture.Count("Invalid UTF-8 string </a\xE9>"), 1u);
}

class TpnFileAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so afterwards the buffer holds the created
        // directory's name.
        char pattern[] = "/tmp/tpn-filepath-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _directory = pattern;
        _path = TpnFilePath::FromNative(_directory);
        _path.AppendComponent(TpnUtf16String(u"\u00E9t\u00E9 \U0001F3B5.mp3"));
        // Five bytes including a zero byte; the explicit length keeps the string from stopping at
        // it.
        std::ofstream(_path.ToNative(), std::ios::binary) << std::string("ID3\0\xFF", 5);
    }
    void TearDown() override { std::filesystem::remove_all(_directory); }

    std::string _directory;
    TpnFilePath _path;
};

TEST_F(TpnFileAccess, OpensAndStatsFilesWithNonAsciiNames)
{
    FILE* file = openFileForReading(_path);
    ASSERT_NE(file, nullptr);
    char bytes[8] = {};
    // Asking for 8 bytes returns the 5 bytes the file holds.
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, file), 5u);
    EXPECT_EQ(std::string(bytes, 5), std::string("ID3\0\xFF", 5));
    fclose(file);

    const int fd = openFileDescriptor(_path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, bytes, sizeof bytes), 5);
    close(fd);

    struct stat buffer {};
    EXPECT_EQ(statFilePath(_path, &buffer), 0);
    EXPECT_EQ(buffer.st_size, 5);
}

TEST_F(TpnFileAccess, MissingOrEmptyPathsFail)
{
    // Adding a suffix gives a name that matches no file in the directory.
    const TpnFilePath missing = _path + TpnUtf16String(u".gone");
    LogCapture capture;
    EXPECT_EQ(openFileForReading(missing), nullptr);
    EXPECT_EQ(openFileDescriptor(missing), -1);
    struct stat buffer {};
    EXPECT_EQ(statFilePath(missing, &buffer), -1);
    // Only stat's failure is checked in the log: errno 2 followed by the native path.
    EXPECT_TRUE(capture.Has("errno 2 calling stat() on file " + missing.ToNative()));

    // An empty path fails on all three calls, and stat's log line ends with an empty name.
    EXPECT_EQ(openFileForReading(TpnFilePath()), nullptr);
    EXPECT_EQ(openFileDescriptor(TpnFilePath()), -1);
    EXPECT_EQ(statFilePath(TpnFilePath(), &buffer), -1);
    EXPECT_TRUE(capture.Has("errno 2 calling stat() on file "));
}
