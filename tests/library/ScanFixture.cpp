/*
 * Supplies the scan services that the library tests plug into LocalFileDatabase, and the ScanTest
 * helpers built on them. CountingTagReaders counts reads and marks each file as music.
 * TestFolderReader lists folders through SystemFolderReader and can make one chosen folder's
 * listing fail after a set number of entries. The ScanTest constructor creates the music folder
 * and points _services at these readers. Its helpers make folders and files under that folder,
 * scan one root inside a full update, and count live XFILES rows.
 */
#include "ScanFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace library_test {

// The onRead hook runs before the file is filled in, so a test can react, for example by shutting
// down, on a given path. Every read succeeds and takes the display name as the music name.
bool CountingTagReaders::read(XFile& file, const TpnFilePath& path)
{
    ++reads;
    if (onRead)
        onRead(path.ToNative());
    file.isMusic = true;
    file.music.name = file.displayName;
    return true;
}

namespace {

class BreakingListing : public FolderListing {
public:
    BreakingListing(std::unique_ptr<FolderListing> listing, int entries)
        : _listing(std::move(listing)), _entriesLeft(entries)
    {
    }

    // The count is tested before it drops: with 2, the first two calls pass through and every
    // later call fails with EIO.
    Step Next(FolderEntry& entry, int& error) override
    {
        if (_entriesLeft-- <= 0) {
            error = EIO;
            return Step::Failed;
        }
        return _listing->Next(entry, error);
    }

private:
    std::unique_ptr<FolderListing> _listing;
    int _entriesLeft;
};

} // namespace

std::unique_ptr<FolderListing> TestFolderReader::Open(const std::string& path, int& error)
{
    std::unique_ptr<FolderListing> listing = SystemFolderReader().Open(path, error);
    // Only a listing that opened, while failing is set, for a path equal to failingFolder, is
    // wrapped; all other paths list normally.
    if (listing && failing && path == failingFolder)
        return std::make_unique<BreakingListing>(std::move(listing), entriesBeforeFailure);
    return listing;
}

bool TestFolderReader::Stat(const std::string& path, FileStatus& status, int& error)
{
    // Counts every Stat call, whether it succeeds or not.
    ++stats;
    return SystemFolderReader().Stat(path, status, error);
}

ScanTest::ScanTest() : _music(_home.File("music"))
{
    std::filesystem::create_directories(_music);
    _services.folders = &_folders;
    _services.tagReaders = &_readers;
}

std::string ScanTest::MakeFolder(const std::string& relativePath) const
{
    const std::string path = _music + "/" + relativePath;
    std::filesystem::create_directories(path);
    return path;
}

std::string ScanTest::MakeFile(const std::string& relativePath, off_t size) const
{
    const std::string path = _music + "/" + relativePath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // O_TRUNC lets an existing file be remade. ftruncate then gives it the requested size without
    // writing any data.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    return path;
}

bool ScanTest::ScanRoot(LocalFileDatabase& database, const std::string& root, bool newRoot)
{
    const TpnFilePath rootPath = TpnFilePath::FromNative(root);
    // An id of 0 means the root is unknown, so it is added first; if adding fails the scan is not
    // tried.
    if (database.GetRootIdByDirectory(rootPath) == 0 && !database.AddRootDirectory(rootPath))
        return false;
    const int rootId = database.GetRootIdByDirectory(rootPath);
    bool wasEmpty = false;
    if (!database.BeginFullUpdate(wasEmpty))
        return false;
    FileScanner scanner(database, wasEmpty, _services);
    // A failed root scan aborts the full update, so nothing of it stays in the database.
    if (!scanner.ScanRoot(rootId, newRoot, rootPath, RootDisplayName(rootPath), false)) {
        database.AbortFullUpdate();
        return false;
    }
    return database.EndFullUpdate();
}

int64_t ScanTest::LiveRows(const std::string& condition) const
{
    // The caller's condition is parenthesised so that an "or" inside it cannot get past the
    // RevisionDeleted test.
    return Query("select count(*) from XFILES where RevisionDeleted is null and (" + condition + ")");
}

} // namespace library_test
