#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/FilePreferenceStore.h"
#include "platform/MemoryPreferenceStore.h"
#include "platform/PreferenceFileFormat.h"
#include "platform/UserFolders.h"
#include "support/ChildProcesses.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using tpn_test::LogCapture;
using tpn_test::ScopedUserHome;
using tpn_test::TemporaryFolder;

namespace {

const std::string kKey = "SOFTWARE\\Vizirivo Zivav";

PreferenceValue textValue(std::vector<unsigned char> bytes, PreferenceType type = PreferenceType::String)
{
    return PreferenceValue{type, std::move(bytes)};
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace

// ---- the file's text form ----

TEST(PreferenceFileFormat, RoundTripKeepsEveryByteNameAndType)
{
    PreferenceTable table;
    table.Write(kKey, "HTTP Port", textValue({'4', 0, '6', 0, 0, 0}));
    table.Write(kKey, "", textValue({0, 0, 0, 0}));                                 // default value
    table.Write(kKey, "odd = name [with] # marks ", textValue({0x41}));               // one byte
    table.Write(kKey, "Nothing", textValue({}));                                     // no bytes
    table.Write(kKey, "New Shared Folders", textValue({'A', 0, 0, 0, 0, 0}, PreferenceType::MultiString));
    table.Write("SOFTWARE\\Other", "x", textValue({0xff, 0xfe}));

    const std::string text = PreferenceFileFormat::Serialize(table);
    PreferenceTable parsed;
    int badLine = -1;
    ASSERT_TRUE(PreferenceFileFormat::Parse(text, parsed, badLine));
    EXPECT_EQ(badLine, 0);
    EXPECT_EQ(parsed.AllKeys(), table.AllKeys());
    EXPECT_NE(text.find("[SOFTWARE\\Vizirivo Zivav]\n"), std::string::npos);
    EXPECT_NE(text.find("sz 340036000000 HTTP Port\n"), std::string::npos);
    EXPECT_NE(text.find("multi_sz 410000000000 New Shared Folders\n"), std::string::npos);
    EXPECT_NE(text.find("sz - Nothing\n"), std::string::npos);
}

TEST(PreferenceFileFormat, AcceptsHandEditedText)
{
    // Upper-case digits, CRLF line ends, comments, and a default value whose
    // trailing blank an editor trimmed away.
    const std::string text = "# written by hand\r\n\r\n[SOFTWARE\\Vizirivo Zivav]\r\nsz 4A00000000\r\nsz 3100 x y\r\n";
    PreferenceTable table;
    int badLine = 0;
    ASSERT_TRUE(PreferenceFileFormat::Parse(text, table, badLine));
    PreferenceValue value;
    ASSERT_TRUE(table.Read(kKey, "", value).Succeeded());
    EXPECT_EQ(value.data, (std::vector<unsigned char>{0x4a, 0, 0, 0, 0}));
    ASSERT_TRUE(table.Read(kKey, "x y", value).Succeeded());
    EXPECT_EQ(value.data, (std::vector<unsigned char>{0x31, 0}));
}

TEST(PreferenceFileFormat, RejectsMalformedLinesWithTheirNumber)
{
    struct Case {
        const char* text;
        int badLine;
    } cases[] = {
        {"sz 00 before any key\n", 1},
        {"[k]\nqword 00 x\n", 2},
        {"[k]\nsz 0 odd digits\n", 2},
        {"[k]\nsz zz not hex\n", 2},
        {"[k]\nsz\n", 2},
        {"# c\n[unclosed\n", 2},
        {"[k]\nsz  empty hex field\n", 2},
    };
    for (const Case& c : cases) {
        PreferenceTable table;
        int badLine = 0;
        EXPECT_FALSE(PreferenceFileFormat::Parse(c.text, table, badLine)) << c.text;
        EXPECT_EQ(badLine, c.badLine) << c.text;
    }
}

// ---- behaviour shared by both stores ----

class PreferenceStores : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            _store = std::make_unique<FilePreferenceStore>(_folder.File("prefs"));
        else
            _store = std::make_unique<MemoryPreferenceStore>();
    }

    TemporaryFolder _folder;
    std::unique_ptr<PreferenceStore> _store;
};

TEST_P(PreferenceStores, ReportsMissingKeyThenMissingValue)
{
    PreferenceValue value = textValue({1, 2});
    PreferenceResult result = _store->ReadValue(kKey, "HTTP Port", value);
    EXPECT_EQ(result.status, PreferenceStatus::KeyNotFound);
    EXPECT_EQ(result.error, ENOENT);

    ASSERT_TRUE(_store->WriteValue(kKey, "Other", textValue({0, 0})).Succeeded());
    result = _store->ReadValue(kKey, "HTTP Port", value);
    EXPECT_EQ(result.status, PreferenceStatus::ValueNotFound);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(value, textValue({1, 2})) << "a failed read leaves the output alone";
}

TEST_P(PreferenceStores, KeepsTypeAndBytesAndIgnoresAsciiCase)
{
    const PreferenceValue list = textValue({'C', 0, 0, 0, 0, 0}, PreferenceType::MultiString);
    ASSERT_TRUE(_store->WriteValue(kKey, "New Shared Folders", list).Succeeded());
    PreferenceValue read;
    ASSERT_TRUE(_store->ReadValue("software\\VIZIRIVO zivav", "new shared FOLDERS", read).Succeeded());
    EXPECT_EQ(read, list);

    const PreferenceValue replaced = textValue({'1', 0, 0, 0});
    ASSERT_TRUE(_store->WriteValue(kKey, "NEW SHARED FOLDERS", replaced).Succeeded());
    ASSERT_TRUE(_store->ReadValue(kKey, "New Shared Folders", read).Succeeded());
    EXPECT_EQ(read, replaced);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, PreferenceStores, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// ---- the file-backed store ----

TEST(FilePreferenceStore, OneStoreSeesWhatAnotherWroteWithPrivateModes)
{
    TemporaryFolder folder;
    const std::string prefs = folder.File("a/b/Vizirivo Zivav");
    FilePreferenceStore writer(prefs);
    FilePreferenceStore reader(prefs);
    ASSERT_TRUE(writer.WriteValue(kKey, "HTTP Port", textValue({'1', 0, 0, 0})).Succeeded());
    PreferenceValue read;
    ASSERT_TRUE(reader.ReadValue(kKey, "HTTP Port", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'1', 0, 0, 0}));
    ASSERT_TRUE(writer.WriteValue(kKey, "HTTP Port", textValue({'2', 0, 0, 0})).Succeeded());
    ASSERT_TRUE(reader.ReadValue(kKey, "HTTP Port", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'2', 0, 0, 0}));

    EXPECT_EQ(modeOf(prefs), 0700u);
    EXPECT_EQ(modeOf(writer.DataPath()), 0600u);
    EXPECT_EQ(modeOf(prefs + "/preferences.lock"), 0600u);
    // Nothing but the data file and its lock file is left behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prefs)) {
        ++entries;
        EXPECT_TRUE(entry.path().filename() == "preferences" || entry.path().filename() == "preferences.lock")
            << entry.path();
    }
    EXPECT_EQ(entries, 2);
}

TEST(FilePreferenceStore, DamagedFileIsReportedAndNeverOverwritten)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    const std::string damaged = "[SOFTWARE\\Vizirivo Zivav]\nsz 3100 Account Name\nsz 3 broken\n";
    std::ofstream(store.DataPath()) << damaged;
    LogCapture capture;

    PreferenceValue read;
    PreferenceResult result = store.ReadValue(kKey, "Account Name", read);
    EXPECT_EQ(result.status, PreferenceStatus::KeyUnavailable);
    EXPECT_EQ(result.error, EBADMSG);
    result = store.WriteValue(kKey, "HTTP Port", textValue({'1', 0, 0, 0}));
    EXPECT_EQ(result.status, PreferenceStatus::KeyUnavailable);
    EXPECT_EQ(readFile(store.DataPath()), damaged);
    EXPECT_EQ(capture.Count("Preferences file <" + store.DataPath() + "> is damaged at line 3"), 2u);
}

TEST(FilePreferenceStore, NextWriteRemovesTemporaryCopiesOfAKilledWriterAndNothingElse)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    ASSERT_TRUE(store.WriteValue(kKey, "Account Settings", textValue({'a', 0, 'b', 0, 0, 0})).Succeeded());
    const std::string stored = readFile(store.DataPath());
    const std::string lockPath = store.DataPath() + ".lock";
    struct stat lockBefore {};
    ASSERT_EQ(::stat(lockPath.c_str(), &lockBefore), 0);

    // What a writer killed between its temporary file and the rename leaves.
    std::string leftover = store.DataPath() + ".XXXXXX";
    const int fd = ::mkstemp(leftover.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, stored.data(), stored.size()), static_cast<ssize_t>(stored.size()));
    ::close(fd);
    struct Neighbour {
        const char* name;
        bool folder;
    } kept[] = {
        {"preferences.ab12C", false},     // five characters
        {"preferences.ab12Cde", false},   // seven
        {"preferences.ab-12C", false},    // not what mkstemp makes
        {"protection.key.ab12Cd", false}, // another file's temporary
        {"preferences.Ab12Cd", true},     // not a file
    };
    for (const Neighbour& n : kept) {
        if (n.folder)
            std::filesystem::create_directory(folder.File(n.name));
        else
            std::ofstream(folder.File(n.name)) << "x";
    }

    LogCapture capture;
    ASSERT_TRUE(store.WriteValue(kKey, "HTTP Port", textValue({'8', 0, 0, 0})).Succeeded());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(capture.Has("Removed the leftover temporary file <" + leftover + ">"));
    for (const Neighbour& n : kept)
        EXPECT_TRUE(std::filesystem::exists(folder.File(n.name))) << n.name;

    PreferenceValue read;
    ASSERT_TRUE(store.ReadValue(kKey, "Account Settings", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'a', 0, 'b', 0, 0, 0}));
    ASSERT_TRUE(store.ReadValue(kKey, "HTTP Port", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'8', 0, 0, 0}));
    struct stat lockAfter {};
    ASSERT_EQ(::stat(lockPath.c_str(), &lockAfter), 0);
    EXPECT_EQ(lockAfter.st_ino, lockBefore.st_ino);
}

TEST(FilePreferenceStore, RefusesNamesThatCannotBeWrittenOnOneLine)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    EXPECT_EQ(store.WriteValue(kKey, "two\nlines", textValue({0, 0})).status, PreferenceStatus::ValueFailed);
    EXPECT_EQ(store.WriteValue("key\r", "name", textValue({0, 0})).status, PreferenceStatus::KeyUnavailable);
    PreferenceValue read;
    EXPECT_EQ(store.ReadValue(kKey, "two", read).status, PreferenceStatus::KeyNotFound);
}

TEST(FilePreferenceStore, WithoutAFolderNothingIsStored)
{
    FilePreferenceStore store("");
    PreferenceValue read;
    EXPECT_EQ(store.ReadValue(kKey, "HTTP Port", read).status, PreferenceStatus::KeyNotFound);
    const PreferenceResult result = store.WriteValue(kKey, "HTTP Port", textValue({'1', 0, 0, 0}));
    EXPECT_EQ(result.status, PreferenceStatus::KeyUnavailable);
    EXPECT_EQ(result.error, ENOENT);
}

TEST(FilePreferenceStore, ProcessesWritingAtOnceLoseNothing)
{
    TemporaryFolder folder;
    const std::string prefs = folder.File("shared");
    constexpr int kProcesses = 4;
    constexpr int kValuesEach = 30;
    ASSERT_TRUE(tpn_test::RunInChildProcesses(kProcesses, [&prefs](int p) {
        FilePreferenceStore store(prefs);
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string name = "p" + std::to_string(p) + " v" + std::to_string(i);
            const PreferenceValue value = textValue({static_cast<unsigned char>(p), static_cast<unsigned char>(i)});
            if (!store.WriteValue(kKey, name, value).Succeeded())
                return 1;
        }
        return 0;
    }));
    FilePreferenceStore store(prefs);
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kValuesEach; ++i) {
            PreferenceValue read;
            const std::string name = "p" + std::to_string(p) + " v" + std::to_string(i);
            ASSERT_TRUE(store.ReadValue(kKey, name, read).Succeeded()) << name;
            EXPECT_EQ(read, textValue({static_cast<unsigned char>(p), static_cast<unsigned char>(i)}));
        }
    }
}

// ---- where the files live ----

TEST(UserConfigFolder, FollowsXdgConfigHomeAndFallsBackToHome)
{
    TemporaryFolder folder;
    ScopedUserHome home(folder);
    EXPECT_EQ(UserConfigFolder(), home.ConfigHome() + "/Vizirivo Zivav");
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1); // not absolute: ignored
    EXPECT_EQ(UserConfigFolder(), home.Home() + "/.config/Vizirivo Zivav");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserConfigFolder(), home.Home() + "/.config/Vizirivo Zivav");
}
