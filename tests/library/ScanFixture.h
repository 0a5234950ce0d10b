// What the scanner and driver tests share: a music folder of the test's own,
// tag readers that count what they read, and a folder reader over the real
// file system that counts status look-ups and can make one folder's listing
// break half-way.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "LibraryFixture.h"
#include "library/FileScanner.h"
#include "library/ScanServices.h"

namespace library_test {

class CountingTagReaders : public TagReaders {
public:
    bool ReadMp4(XFile& file, const TpnFilePath& path) override { return read(file, path); }
    bool ReadMp3(XFile& file, const TpnFilePath& path) override { return read(file, path); }
    bool ReadWma(XFile& file, const TpnFilePath& path) override { return read(file, path); }

    std::atomic<int> reads{0};
    // Called with the path of every file read.
    std::function<void(const std::string&)> onRead;

private:
    bool read(XFile& file, const TpnFilePath& path);
};

class TestFolderReader : public FolderReader {
public:
    std::unique_ptr<FolderListing> Open(const std::string& path, int& error) override;
    bool Stat(const std::string& path, FileStatus& status, int& error) override;

    std::atomic<int> stats{0};
    // When set, the listing of the folder of this path gives this many
    // entries and then fails with EIO.
    std::atomic<bool> failing{false};
    std::string failingFolder;
    int entriesBeforeFailure = 1;
};

class ScanTest : public LibraryTest {
protected:
    ScanTest();

    // A file below the music folder (folders made as needed), of size bytes
    // (sparse); its full path.
    std::string MakeFile(const std::string& relativePath, off_t size = 100) const;
    std::string MakeFolder(const std::string& relativePath) const;
    // Registers root and scans it alone in one full update; false when a step failed.
    bool ScanRoot(LocalFileDatabase& database, const std::string& root, bool newRoot = false);
    // The live row count with this condition on XFILES.
    int64_t LiveRows(const std::string& condition = "1") const;

    std::string _music;
    CountingTagReaders _readers;
    TestFolderReader _folders;
    ScanServices _services;
};

} // namespace library_test
