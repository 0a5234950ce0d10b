/*
 * Tests the preferences text format and the two stores built on it. PreferenceFileFormat is
 * checked on its own: Serialize and Parse round-trip, hand-edited text is read, and malformed or
 * cut-short text is rejected with the number of the offending line. A parameterised suite runs the
 * same expectations on the memory and file stores. The file-store tests then check file modes, the
 * backup kept on each write, restoring a damaged file from it, removal of leftover temporary
 * files, and writer processes that run at once or are killed. The last test covers where the
 * configuration folder is placed.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Key under which most tests store their values; tests also read it back in other letter cases.
const std::string kKey = "SOFTWARE\\Vizirivo Zivav";
// The first line by which the writer marks the files that end in a count.
const std::string kMarkLine = "# Vizirivo Zivav preferences (counted). Values are raw UTF-16LE bytes in hexadecimal.";

// Wraps raw bytes as a value of the given type without adding a terminator, so tests control each
// byte.
PreferenceValue textValue(std::vector<unsigned char> bytes, PreferenceType type = PreferenceType::String)
{
    return PreferenceValue{type, std::move(bytes)};
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content, creating the file when absent; the temporary stream is flushed and
// closed at the end of the statement.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The line a parser must name for a file cut short after `text`: the one
// that lost its end, or the closing count line that never came.
int lineOfCut(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Whether the text reads as a sound preferences file.
bool isSound(const std::string& text)
{
    PreferenceTable table;
    int badLine = 0;
    // The parsed table and line number are thrown away; only success matters.
    return PreferenceFileFormat::Parse(text, table, badLine);
}

// UTF-16LE text with its terminating zero unit, as the preferences code stores it.
PreferenceValue utf16Value(const std::u16string& text, PreferenceType type = PreferenceType::String)
{
    // Each 16-bit unit becomes its low byte, then its high byte, and a zero unit is appended, so
    // u"a" gives {'a', 0, 0, 0}.
    std::vector<unsigned char> bytes;
    for (char16_t unit : text + u'\0') {
        bytes.push_back(static_cast<unsigned char>(unit & 0xff));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return PreferenceValue{type, bytes};
}

// Pairs a value name with its value for the sample files.
struct NamedValue {
    const char* name;
    PreferenceValue value;
};

// Two files as the programs write them: a small one, and one whose lists
// hold several folders each.
const std::vector<NamedValue>& smallFile()
{
    static const std::vector<NamedValue> values = {
        {"Account Name", utf16Value(u"alice")},
        {"Peer Location", utf16Value(u"Home")},
        {"HTTP Port", utf16Value(u"4689")},
    };
    return values;
}

const std::vector<NamedValue>& fileWithLists()
{
    // The list values pass an explicit length so that the zeros between folders are kept. With the
    // zero unit that utf16Value appends, each list ends in two zero units. The 20 units of the
    // first list are 8 for the first folder, a zero, 10 for the second folder and a zero.
    static const std::vector<NamedValue> values = {
        {"Account Name", utf16Value(u"bob")},
        {"New Shared Folders", utf16Value(std::u16string(u"/music/a\0/music/b c\0", 20), PreferenceType::MultiString)},
        {"iTunes Music Folders", utf16Value(std::u16string(u"/m\0/n\0", 6), PreferenceType::MultiString)},
        {"Peer Location", utf16Value(u"Office")},
    };
    return values;
}

mode_t modeOf(const std::string& path)
{
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits; a failed
    // stat leaves the zeroed mode.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace

// ---- the file's text form ----

TEST(PreferenceFileFormat, RoundTripKeepsEveryByteNameAndType)
{
    PreferenceTable table;
    // Every byte becomes two hex digits in order, as the expected line "sz 340036000000 HTTP Port"
    // below shows for these six bytes.
    table.Write(kKey, "HTTP Port", textValue({'4', 0, '6', 0, 0, 0}));
    table.Write(kKey, "", textValue({0, 0, 0, 0}));                                 // default value
    // A name with blanks, '=', brackets and '#', trailing blank included, must round-trip
    // unchanged.
    table.Write(kKey, "odd = name [with] # marks ", textValue({0x41}));               // one byte
    // A value with no bytes is written with "-" in place of the hex field.
    table.Write(kKey, "Nothing", textValue({}));                                     // no bytes
    table.Write(kKey, "New Shared Folders", textValue({'A', 0, 0, 0, 0, 0}, PreferenceType::MultiString));
    table.Write("SOFTWARE\\Other", "x", textValue({0xff, 0xfe}));

    const std::string text = PreferenceFileFormat::Serialize(table);
    PreferenceTable parsed;
    // Starts at -1 so that the check below sees Parse set it to 0 on success.
    int badLine = -1;
    ASSERT_TRUE(PreferenceFileFormat::Parse(text, parsed, badLine));
    EXPECT_EQ(badLine, 0);
    EXPECT_EQ(parsed.AllKeys(), table.AllKeys());
    EXPECT_NE(text.find("[SOFTWARE\\Vizirivo Zivav]\n"), std::string::npos);
    EXPECT_NE(text.find("sz 340036000000 HTTP Port\n"), std::string::npos);
    EXPECT_NE(text.find("multi_sz 410000000000 New Shared Folders\n"), std::string::npos);
    EXPECT_NE(text.find("sz - Nothing\n"), std::string::npos);
    // The text starts with the mark line, and its last comment counts all six values across both
    // keys.
    EXPECT_EQ(text.substr(0, kMarkLine.size() + 1), kMarkLine + "\n");
    EXPECT_EQ(text.substr(text.rfind('#')), "# value count: 6\n");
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
    // A line with no name after the hex field reads as the empty-named default value.
    ASSERT_TRUE(table.Read(kKey, "", value).Succeeded());
    EXPECT_EQ(value.data, (std::vector<unsigned char>{0x4a, 0, 0, 0, 0}));
    // The name keeps its inner blank: it is everything after the hex field.
    ASSERT_TRUE(table.Read(kKey, "x y", value).Succeeded());
    EXPECT_EQ(value.data, (std::vector<unsigned char>{0x31, 0}));

    // What earlier builds wrote: no mark, so no count line either.
    const std::string earlier = "# Vizirivo Zivav preferences. Values are raw UTF-16LE bytes in hexadecimal.\n"
                                "[SOFTWARE\\Vizirivo Zivav]\nsz 3100 HTTP Port\n";
    PreferenceTable fromEarlier;
    // Without the mark line, no closing count line is required.
    ASSERT_TRUE(PreferenceFileFormat::Parse(earlier, fromEarlier, badLine));
    ASSERT_TRUE(fromEarlier.Read(kKey, "HTTP Port", value).Succeeded());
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
        {"[k]\nsz 3100 no newline at the end", 2},
        {"# just a comment", 1},
    };
    for (const Case& c : cases) {
        PreferenceTable table;
        int badLine = 0;
        EXPECT_FALSE(PreferenceFileFormat::Parse(c.text, table, badLine)) << c.text;
        EXPECT_EQ(badLine, c.badLine) << c.text;
    }
    const Case marked[] = {
        {"\n[k]\nsz 00 x\n", 4},                                  // no count line
        {"\n[k]\nsz 00 x\n# value count: 2\n", 4},                // another count
        {"\n[k]\nsz 00 x\nsz 00 y\n# value count: 1\n", 5},       // another count
        {"\n[k]\nsz 00 x\n# value count: 1\n# more\n", 6},        // not the last line
        {"\n[k]\nsz 00 x\n# value count: 1x\n", 5},               // not a count
        {"\n[k]\nsz 00 x\n# value count: -1\n", 5},
        {"\n[k]\nsz 00 x\n# value count: \n", 5},
    };
    for (const Case& c : marked) {
        const std::string text = kMarkLine + c.text;
        PreferenceTable table;
        int badLine = 0;
        EXPECT_FALSE(PreferenceFileFormat::Parse(text, table, badLine)) << text;
        EXPECT_EQ(badLine, c.badLine) << text;
    }
    PreferenceTable table;
    int badLine = 0;
    // CRLF line ends are accepted in marked files too, the count line included.
    EXPECT_TRUE(PreferenceFileFormat::Parse(kMarkLine + "\r\n[k]\r\nsz 00 x\r\n# value count: 1\r\n", table, badLine));
    // A marked file with no keys needs only a count of zero.
    EXPECT_TRUE(PreferenceFileFormat::Parse(kMarkLine + "\n# value count: 0\n", table, badLine));
}

TEST(PreferenceFileFormat, EveryCutOfAWrittenFileIsDamage)
{
    // Every prefix of a serialized file, from one byte to all but the last, must fail, with the
    // line of the cut reported. The empty prefix is covered by the store tests below.
    for (const auto* values : {&smallFile(), &fileWithLists()}) {
        PreferenceTable table;
        for (const NamedValue& v : *values)
            table.Write(kKey, v.name, v.value);
        const std::string text = PreferenceFileFormat::Serialize(table);
        for (size_t cut = 1; cut < text.size(); ++cut) {
            const std::string shortened = text.substr(0, cut);
            PreferenceTable parsed;
            int badLine = 0;
            EXPECT_FALSE(PreferenceFileFormat::Parse(shortened, parsed, badLine)) << shortened;
            EXPECT_EQ(badLine, lineOfCut(shortened)) << shortened;
        }
    }
}

// ---- behaviour shared by both stores ----

class PreferenceStores : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The parameter picks the store: true gives a file store in a fresh folder, false gives
        // the memory store. Both are used only through PreferenceStore.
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
    // Until anything is written, the key itself is missing; both kinds of failure carry ENOENT.
    EXPECT_EQ(result.status, PreferenceStatus::KeyNotFound);
    EXPECT_EQ(result.error, ENOENT);

    ASSERT_TRUE(_store->WriteValue(kKey, "Other", textValue({0, 0})).Succeeded());
    result = _store->ReadValue(kKey, "HTTP Port", value);
    // Once another value exists under the key, the key is found and only the value is missing.
    EXPECT_EQ(result.status, PreferenceStatus::ValueNotFound);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(value, textValue({1, 2})) << "a failed read leaves the output alone";
}

TEST_P(PreferenceStores, KeepsTypeAndBytesAndIgnoresAsciiCase)
{
    const PreferenceValue list = textValue({'C', 0, 0, 0, 0, 0}, PreferenceType::MultiString);
    ASSERT_TRUE(_store->WriteValue(kKey, "New Shared Folders", list).Succeeded());
    PreferenceValue read;
    // Key and value name are matched ignoring ASCII letter case, and the type and bytes come back
    // unchanged.
    ASSERT_TRUE(_store->ReadValue("software\\VIZIRIVO zivav", "new shared FOLDERS", read).Succeeded());
    EXPECT_EQ(read, list);

    const PreferenceValue replaced = textValue({'1', 0, 0, 0});
    // Writing under another letter case replaces the value rather than adding a second one, and
    // the type changes with it.
    ASSERT_TRUE(_store->WriteValue(kKey, "NEW SHARED FOLDERS", replaced).Succeeded());
    ASSERT_TRUE(_store->ReadValue(kKey, "New Shared Folders", read).Succeeded());
    EXPECT_EQ(read, replaced);
}

// Runs each parameterised test once per store, named File and Memory.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, PreferenceStores, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// ---- the file-backed store ----

TEST(FilePreferenceStore, OneStoreSeesWhatAnotherWroteWithPrivateModes)
{
    TemporaryFolder folder;
    // The folder sits two levels below the temporary folder, so the store must create the missing
    // parents.
    const std::string prefs = folder.File("a/b/Vizirivo Zivav");
    FilePreferenceStore writer(prefs);
    // A second store on the same folder must see each write, including the one made after its own
    // first read.
    FilePreferenceStore reader(prefs);
    ASSERT_TRUE(writer.WriteValue(kKey, "HTTP Port", textValue({'1', 0, 0, 0})).Succeeded());
    PreferenceValue read;
    ASSERT_TRUE(reader.ReadValue(kKey, "HTTP Port", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'1', 0, 0, 0}));
    ASSERT_TRUE(writer.WriteValue(kKey, "HTTP Port", textValue({'2', 0, 0, 0})).Succeeded());
    ASSERT_TRUE(reader.ReadValue(kKey, "HTTP Port", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'2', 0, 0, 0}));

    // The folder is private to the user, and every file in it can be read and written by the user
    // alone. The backup exists because the second write kept the first file.
    EXPECT_EQ(modeOf(prefs), 0700u);
    EXPECT_EQ(modeOf(writer.DataPath()), 0600u);
    EXPECT_EQ(modeOf(prefs + "/preferences.lock"), 0600u);
    EXPECT_EQ(modeOf(writer.BackupPath()), 0600u);
    // Nothing but the data file, its backup and the lock file is left behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prefs)) {
        ++entries;
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "preferences" || name == "preferences.bak" || name == "preferences.lock") << name;
    }
    EXPECT_EQ(entries, 3);
}

TEST(FilePreferenceStore, EachWriteKeepsTheFileItReadAsTheBackup)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    ASSERT_TRUE(store.WriteValue(kKey, "Account Name", utf16Value(u"a")).Succeeded());
    EXPECT_FALSE(std::filesystem::exists(store.BackupPath())) << "nothing was there to keep";
    std::string previous = readFile(store.DataPath());
    // Each write copies the file it replaced into the backup, so the backup equals the data file
    // as it was before the latest write.
    for (const char16_t* location : {u"x", u"y"}) {
        ASSERT_TRUE(store.WriteValue(kKey, "Peer Location", utf16Value(location)).Succeeded());
        EXPECT_EQ(readFile(store.BackupPath()), previous);
        previous = readFile(store.DataPath());
    }
    // A file of an earlier build is kept as it was.
    const std::string earlier = "[SOFTWARE\\Vizirivo Zivav]\nsz 3100 HTTP Port\n";
    // An unmarked file is written by hand; the next write must keep it byte for byte as the
    // backup.
    writeFile(store.DataPath(), earlier);
    ASSERT_TRUE(store.WriteValue(kKey, "Peer Location", utf16Value(u"z")).Succeeded());
    EXPECT_EQ(readFile(store.BackupPath()), earlier);
}

TEST(FilePreferenceStore, FileCutShortAnywhereIsRestoredFromTheBackup)
{
    for (const auto* values : {&smallFile(), &fileWithLists()}) {
        TemporaryFolder folder;
        FilePreferenceStore store(folder.Path());
        for (const NamedValue& v : *values)
            ASSERT_TRUE(store.WriteValue(kKey, v.name, v.value).Succeeded());
        // The backup holds every value but the last one written.
        const std::string written = readFile(store.DataPath());
        const std::string backup = readFile(store.BackupPath());
        // The first value is already in the backup, while the last exists only in the full data
        // file, so reading the last after a restore must fail.
        const NamedValue& kept = values->front();
        const NamedValue& lost = values->back();
        // From 0: an empty file while a sound backup exists is damage too.
        for (size_t cut = 0; cut < written.size(); ++cut) {
            const std::string shortened = written.substr(0, cut);
            SCOPED_TRACE(shortened);
            writeFile(store.DataPath(), shortened);
            // Each pass gets its own log capture, so each count covers one cut.
            LogCapture capture;
            PreferenceValue read;
            // The first read must find the damage, log it with the line of the cut and restore the
            // backup. The second read then parses the restored file, so each message must appear
            // exactly once.
            ASSERT_TRUE(store.ReadValue(kKey, kept.name, read).Succeeded());
            EXPECT_EQ(read, kept.value);
            EXPECT_EQ(store.ReadValue(kKey, lost.name, read).status, PreferenceStatus::ValueNotFound);
            EXPECT_EQ(capture.Count("Preferences file <" + store.DataPath() + "> is damaged at line " +
                                    std::to_string(lineOfCut(shortened))),
                      1u);
            EXPECT_EQ(capture.Count("Preferences file <" + store.DataPath() + "> restored from <" +
                                    store.BackupPath() + ">"),
                      1u);
            // The data file must now hold the backup's exact bytes.
            EXPECT_EQ(readFile(store.DataPath()), backup);
        }
    }
}

TEST(FilePreferenceStore, DamagedFileWithoutASoundBackupIsReportedAndNeverOverwritten)
{
    const std::string damaged = "[SOFTWARE\\Vizirivo Zivav]\nsz 3100 Account Name\nsz 3 broken\n";
    // No backup, one cut short itself, an empty one.
    const char* backups[] = {nullptr, "[SOFTWARE\\Vizirivo Zivav]\nsz 3100 Account", ""};
    for (const char* backup : backups) {
        SCOPED_TRACE(backup ? backup : "no backup");
        TemporaryFolder folder;
        FilePreferenceStore store(folder.Path());
        writeFile(store.DataPath(), damaged);
        if (backup)
            writeFile(store.BackupPath(), backup);
        LogCapture capture;

        PreferenceValue read;
        PreferenceResult result = store.ReadValue(kKey, "Account Name", read);
        // The read fails as KeyUnavailable with EBADMSG, not as a missing key.
        EXPECT_EQ(result.status, PreferenceStatus::KeyUnavailable);
        EXPECT_EQ(result.error, EBADMSG);
        // The write is refused too, so the damaged file stays as it was and no backup appears
        // where none existed.
        result = store.WriteValue(kKey, "HTTP Port", textValue({'1', 0, 0, 0}));
        EXPECT_EQ(result.status, PreferenceStatus::KeyUnavailable);
        EXPECT_EQ(readFile(store.DataPath()), damaged);
        EXPECT_EQ(std::filesystem::exists(store.BackupPath()), backup != nullptr);
        // The read and the write each log the damage, hence two messages. A cut or empty backup
        // counts as unsound, so no restore happens.
        EXPECT_EQ(capture.Count("Preferences file <" + store.DataPath() + "> is damaged at line 3"), 2u);
        EXPECT_EQ(capture.CountContaining("restored from"), 0u);
    }
}

TEST(FilePreferenceStore, EmptyFileWithoutABackupHoldsNoValues)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    // An empty data file with no backup reads as holding no values and is not logged as damage.
    // The next write replaces it without keeping it as a backup.
    writeFile(store.DataPath(), "");
    LogCapture capture;
    PreferenceValue read;
    EXPECT_EQ(store.ReadValue(kKey, "Account Name", read).status, PreferenceStatus::KeyNotFound);
    ASSERT_TRUE(store.WriteValue(kKey, "Account Name", utf16Value(u"a")).Succeeded());
    EXPECT_FALSE(std::filesystem::exists(store.BackupPath()));
    EXPECT_EQ(capture.CountContaining("damaged"), 0u);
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

    // What a writer killed between a temporary file and its rename leaves:
    // of the data file, or of its backup.
    std::string leftover = store.DataPath() + ".XXXXXX";
    std::string backupLeftover = store.BackupPath() + ".XXXXXX";
    for (std::string* path : {&leftover, &backupLeftover}) {
        // mkstemp replaces the six X characters in place, so each string ends up naming the file
        // it created. Each leftover holds a copy of the sound data.
        const int fd = ::mkstemp(path->data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, stored.data(), stored.size()), static_cast<ssize_t>(stored.size()));
        ::close(fd);
    }
    // Files that resemble a leftover but differ in one respect; the next write must leave each of
    // them alone.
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
    // This write must remove both leftovers, log each removal and keep every neighbour.
    ASSERT_TRUE(store.WriteValue(kKey, "HTTP Port", textValue({'8', 0, 0, 0})).Succeeded());
    for (const std::string& path : {leftover, backupLeftover}) {
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(capture.Has("Removed the leftover temporary file <" + path + ">"));
    }
    for (const Neighbour& n : kept)
        EXPECT_TRUE(std::filesystem::exists(folder.File(n.name))) << n.name;

    PreferenceValue read;
    // Both the value from before the leftovers and the new one must be present.
    ASSERT_TRUE(store.ReadValue(kKey, "Account Settings", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'a', 0, 'b', 0, 0, 0}));
    ASSERT_TRUE(store.ReadValue(kKey, "HTTP Port", read).Succeeded());
    EXPECT_EQ(read.data, (std::vector<unsigned char>{'8', 0, 0, 0}));
    // The same inode shows the lock file was kept, not removed and created again.
    struct stat lockAfter {};
    ASSERT_EQ(::stat(lockPath.c_str(), &lockAfter), 0);
    EXPECT_EQ(lockAfter.st_ino, lockBefore.st_ino);
}

TEST(FilePreferenceStore, RefusesNamesThatCannotBeWrittenOnOneLine)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    // A line break in a value name fails just that value, while one in a key refuses the whole
    // key.
    EXPECT_EQ(store.WriteValue(kKey, "two\nlines", textValue({0, 0})).status, PreferenceStatus::ValueFailed);
    EXPECT_EQ(store.WriteValue("key\r", "name", textValue({0, 0})).status, PreferenceStatus::KeyUnavailable);
    PreferenceValue read;
    // Neither refused write stored anything, so the key is still missing.
    EXPECT_EQ(store.ReadValue(kKey, "two", read).status, PreferenceStatus::KeyNotFound);
}

TEST(FilePreferenceStore, WithoutAFolderNothingIsStored)
{
    // With an empty folder path, reads find no key and writes fail with ENOENT.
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
    // Each child writes thirty values of its own with the bytes {p, i}, and returns 1 at the first
    // failed write.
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
    // A fresh store must find all 120 values, so no writer's update overwrote another's.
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

TEST(FilePreferenceStore, WritersKilledAtAnyMomentLeaveSoundFilesAndLoseNoFinishedWrite)
{
    TemporaryFolder folder;
    FilePreferenceStore store(folder.Path());
    ASSERT_TRUE(store.WriteValue(kKey, "Account Name", utf16Value(u"alice")).Succeeded());
    // Seeded differently on each run, so the kill moments vary between runs.
    std::mt19937 random(std::random_device{}());
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        int acknowledged[2];
        // The child writes each count to this pipe after the write of that count succeeded.
        ASSERT_EQ(::pipe(acknowledged), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Writes until killed, telling the test after each finished write.
            ::close(acknowledged[0]);
            // The child opens its own store on the same folder. It leaves only by being killed or
            // through _exit, which skips the exit handlers of the copied test process.
            FilePreferenceStore own(folder.Path());
            for (uint32_t count = 1;; ++count) {
                // Byte 0 names the round, and bytes 2 and 3 hold the low 16 bits of the count, low
                // byte first; a count of 300 gives {round, 0, 0x2C, 0x01}.
                const PreferenceValue value = textValue({static_cast<unsigned char>(round), 0,
                                                         static_cast<unsigned char>(count & 0xff),
                                                         static_cast<unsigned char>(count >> 8)});
                if (!own.WriteValue(kKey, "Counter", value).Succeeded())
                    ::_exit(1);
                if (::write(acknowledged[1], &count, sizeof count) != sizeof count)
                    ::_exit(2);
            }
        }
        ::close(acknowledged[1]);
        // The kill lands among writes: after the first one finished, at a
        // random moment within a few of them.
        uint32_t last = 0;
        // Blocks until the first write is acknowledged, then waits up to 4 ms so the kill falls at
        // varying points of later writes.
        const bool wrote = ::read(acknowledged[0], &last, sizeof last) == sizeof last;
        if (wrote)
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        // The writer must have been stopped by the signal, not have left through _exit after a
        // failed write or acknowledgement.
        ASSERT_TRUE(wrote && WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        // Reads the acknowledgements still in the pipe to find the last finished write. The loop
        // ends at end of file because the parent closed its write end and the killed child's end
        // closed with the child.
        for (uint32_t count = 0; ::read(acknowledged[0], &count, sizeof count) == sizeof count;)
            last = count;
        ::close(acknowledged[0]);

        const std::string data = readFile(store.DataPath());
        // Both files must parse whole, whatever moment of a write the kill hit.
        ASSERT_TRUE(isSound(data)) << "round " << round << ":\n" << data;
        if (std::filesystem::exists(store.BackupPath())) {
            ASSERT_TRUE(isSound(readFile(store.BackupPath()))) << "round " << round;
        }
        PreferenceValue read;
        ASSERT_TRUE(store.ReadValue(kKey, "Counter", read).Succeeded());
        ASSERT_EQ(read.data.size(), 4u);
        EXPECT_EQ(read.data[0], static_cast<unsigned char>(round));
        // The stored count may exceed the last acknowledged one, since a write can finish before
        // its acknowledgement is sent, but it must never fall below it. Only 16 bits are stored,
        // so last is masked to match.
        EXPECT_GE(static_cast<uint32_t>(read.data[2] | read.data[3] << 8), last & 0xffff) << "round " << round;
        // The value written before any round must survive every kill.
        ASSERT_TRUE(store.ReadValue(kKey, "Account Name", read).Succeeded());
    }
}

TEST(FilePreferenceStore, ReaderBesideWritersAlwaysFindsTheFile)
{
    TemporaryFolder folder;
    const std::string prefs = folder.File("shared");
    ASSERT_TRUE(FilePreferenceStore(prefs).WriteValue(kKey, "Account Name", utf16Value(u"alice")).Succeeded());
    constexpr int kWriters = 3;
    constexpr int kValuesEach = 40;
    const auto lastName = [](int writer) { return "w" + std::to_string(writer) + " last"; };
    // Children 0 to 2 write and child 3 reads; each writer ends by writing its own last name.
    ASSERT_TRUE(tpn_test::RunInChildProcesses(kWriters + 1, [&](int p) {
        FilePreferenceStore store(prefs);
        if (p < kWriters) {
            for (int i = 0; i < kValuesEach; ++i) {
                if (!store.WriteValue(kKey, "w" + std::to_string(p) + " v" + std::to_string(i), textValue({1, 0}))
                         .Succeeded())
                    return 1;
            }
            return store.WriteValue(kKey, lastName(p), textValue({1, 0})).Succeeded() ? 0 : 1;
        }
        // The reader goes on until every writer has finished; bounded in
        // case one never does.
        for (int round = 0; round < 1000000; ++round) {
            PreferenceValue read;
            // Return codes tell failures apart: 2 if the value written beforehand is not found, 3
            // if the data file is absent at that moment, and 4 if the writers never all finished.
            if (!store.ReadValue(kKey, "Account Name", read).Succeeded())
                return 2;
            // The data file must exist at every moment, including while a writer replaces it.
            if (::access((prefs + "/preferences").c_str(), F_OK) != 0)
                return 3;
            int finished = 0;
            for (int writer = 0; writer < kWriters; ++writer)
                finished += store.ReadValue(kKey, lastName(writer), read).Succeeded();
            if (finished == kWriters)
                return 0;
        }
        return 4;
    }));
}

// ---- where the files live ----

TEST(UserConfigFolder, FollowsXdgConfigHomeAndFallsBackToHome)
{
    TemporaryFolder folder;
    ScopedUserHome home(folder);
    // With the home prepared by ScopedUserHome, the folder is its ConfigHome with the program's
    // folder name appended.
    EXPECT_EQ(UserConfigFolder(), home.ConfigHome() + "/Vizirivo Zivav");
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1); // not absolute: ignored
    EXPECT_EQ(UserConfigFolder(), home.Home() + "/.config/Vizirivo Zivav");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserConfigFolder(), home.Home() + "/.config/Vizirivo Zivav");
}
