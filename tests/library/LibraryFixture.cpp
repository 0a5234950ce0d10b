/*
 * Builds the shared fixture for the library tests. Each test gets a peer configuration in a home
 * of its own, installed as TheConfig, and a database folder. Helpers write the sharing
 * preferences, open a LocalFileDatabase on that folder and drive a full update from a list of
 * found files. Scan runs BeginFullUpdate, then CheckFile for each file and AddOrUpdateFile for
 * each file CheckFile accepts, then EndFullUpdate, aborting on the first failed add. Query and
 * Execute reach the same database file through a separate connection.
 */
#include "LibraryFixture.h"

#include <filesystem>

#include "config/ConfigManagerFixture.h"
#include "support/DatabaseFile.h"

namespace library_test {

const Peer kServerPeer("Anna", "Home");

// The folder entry is one of the count entries, so count 3 gives "pdir", "pdir/p0.mp3" and
// "pdir/p1.mp3", and count 0 or 1 gives the folder alone. Each file gets time 1000+i and size
// 4000+i, while the folder has zeros.
std::vector<FoundFile> manyFiles(const std::string& prefix, int count)
{
    std::vector<FoundFile> files;
    files.push_back({prefix + "dir", 0, 0, true});
    for (int i = 0; i < count - 1; ++i)
        files.push_back({prefix + "dir/" + prefix + std::to_string(i) + ".mp3", 1000 + i, 4000 + i, false});
    return files;
}

std::unique_ptr<XFile> xfileFor(const FoundFile& found)
{
    auto file = std::make_unique<XFile>();
    std::vector<std::string> components;
    size_t start = 0;
    // Everything before the last '/' is split into displayPath and the rest becomes displayName,
    // so "a/b/c.mp3" gives path {"a","b"} and name "c.mp3"; a handle without a slash leaves the
    // path empty.
    for (size_t slash; (slash = found.handle.find('/', start)) != std::string::npos; start = slash + 1)
        components.push_back(found.handle.substr(start, slash - start));
    file->displayName = found.handle.substr(start);
    file->displayPath = components;
    file->isFolder = found.isFolder;
    file->fileType = found.isFolder ? FILETYPE_FOLDER : FILETYPE_MP3;
    file->size = static_cast<unsigned int>(found.size);
    file->dateModified = static_cast<unsigned int>(found.modified);
    return file;
}

// _databaseFolder is built from _home in the initializer list, which works because _home is
// declared before it.
LibraryTest::LibraryTest() : _databaseFolder(_home.File("databases"))
{
    std::filesystem::create_directories(_home.DataFolder());
    std::filesystem::create_directories(_databaseFolder);
    _config = std::make_unique<PeerConfigManager>();
    // Initialize gets a command line naming only the program; the manager is then installed as the
    // global TheConfig for the length of the test.
    const char* argv[] = {"library_tests"};
    EXPECT_TRUE(_config->Initialize(1, argv));
    TheConfig = _config.get();
}

LibraryTest::~LibraryTest()
{
    // Teardown runs in reverse order: the global is cleared before the manager it points at is
    // destroyed. Log files are then removed and the log level is set back to debug for the next
    // test.
    TheConfig = nullptr;
    _config.reset();
    config_test::RemoveLogFiles();
    tpn_set_log_level(TPN_DEBUG);
}

std::unique_ptr<LocalFileDatabase> LibraryTest::Open(unsigned int maxAdditions)
{
    // Only the addition limit varies between tests. If Initialize fails, the failure is recorded,
    // but the database is still returned.
    auto database = std::make_unique<LocalFileDatabase>(TpnFilePath::FromNative(_databaseFolder), kServerPeer,
                                                        &_owner, 30, 30, maxAdditions);
    EXPECT_TRUE(database->Initialize());
    return database;
}

void LibraryTest::SetSharedFolders(const std::vector<std::string>& folders)
{
    // A list value: each folder ends with a zero unit, the list with one more.
    std::u16string list;
    for (const std::string& folder : folders) {
        list += TpnFilePath::FromNative(folder).ToU16String();
        list += u'\0';
    }
    // The extra zero ends the list, so one folder gives its converted path followed by two zero
    // units, and an empty list gives a single zero unit.
    list += u'\0';
    // The length passed counts every unit, both terminators included; a failed ASSERT_TRUE inside
    // this void helper returns only from the helper, not from the test.
    ASSERT_TRUE(_config->Preferences().SetStringValue(u"New Shared Folders", TpnUtf16String(list), true,
                                                      static_cast<int>(list.size())));
}

void LibraryTest::SetSharing(int files, int playlists)
{
    ASSERT_TRUE(_config->Preferences().SetIntValue(u"Files Sharing", files));
    ASSERT_TRUE(_config->Preferences().SetIntValue(u"Playlists Sharing", playlists));
}

bool LibraryTest::Scan(FileDatabase& database, const std::vector<RootScan>& roots, int* added)
{
    // BeginFullUpdate's signature requires wasEmpty, but its value is not used here.
    bool wasEmpty = false;
    if (!database.BeginFullUpdate(wasEmpty))
        return false;
    int count = 0;
    for (const RootScan& root : roots) {
        for (const FoundFile& found : root.files) {
            // Files that CheckFile declines are neither counted nor added, so count holds only the
            // files the database asked for.
            if (!database.CheckFile(root.rootId, false, found.handle, found.modified, found.size, found.isFolder))
                continue;
            ++count;
            if (!database.AddOrUpdateFile(xfileFor(found), root.rootId, found.handle)) {
                // A failed add aborts the update so the database does not stay inside a full
                // update; in that case added is left unwritten.
                database.AbortFullUpdate();
                return false;
            }
        }
    }
    if (added)
        *added = count;
    return database.EndFullUpdate();
}

int64_t LibraryTest::Query(const std::string& sql) const
{
    return tpn_test::QueryDatabase(DatabaseFile(), sql);
}

void LibraryTest::Execute(const std::string& sql) const
{
    tpn_test::ExecuteOnDatabase(DatabaseFile(), sql);
}

} // namespace library_test
