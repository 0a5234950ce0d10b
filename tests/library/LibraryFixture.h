// What the library tests share: a peer configuration in a home of its own
// (TheConfig, with its preferences and shared folders), a database folder,
// a stand-in for the file server whose shutdown request the database polls,
// and a scan driver that feeds a list of files through a full update the way
// the folder scanner does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigTestHome.h"
#include "config/PeerConfigManager.h"
#include "foundation/Processor.h"
#include "library/LocalFileDatabase.h"

namespace library_test {

extern const Peer kServerPeer;

// One file or folder as a scan finds it: its path below the root ('/'
// separated), its time and size.
struct FoundFile {
    std::string handle;
    int64_t modified = 1000;
    int64_t size = 100;
    bool isFolder = false;
};

// What one full update finds under one root.
struct RootScan {
    int rootId;
    std::vector<FoundFile> files;
};

// count files "<prefix><i>.mp3" in folder "<prefix>dir" (the folder first).
std::vector<FoundFile> manyFiles(const std::string& prefix, int count);
// The XFile the scanner would record for a found file.
std::unique_ptr<XFile> xfileFor(const FoundFile& found);

class LibraryTest : public ::testing::Test {
protected:
    LibraryTest();
    ~LibraryTest() override;

    // A database on the test's folder, initialised; sharing types from the
    // preferences as they are now.
    std::unique_ptr<LocalFileDatabase> Open(unsigned int maxAdditions = 256);
    void SetSharedFolders(const std::vector<std::string>& folders);
    void SetSharing(int files, int playlists);

    // BeginFullUpdate, CheckFile and AddOrUpdateFile for each file of each
    // root, then EndFullUpdate; false when a step failed. added receives the
    // number of files CheckFile asked to add.
    bool Scan(FileDatabase& database, const std::vector<RootScan>& roots, int* added = nullptr);
    bool Scan(FileDatabase& database, int rootId, const std::vector<FoundFile>& files, int* added = nullptr)
    {
        return Scan(database, {{rootId, files}}, added);
    }
    // The first column of the first row, read on a connection of the test's own.
    int64_t Query(const std::string& sql) const;
    // Runs a statement on a connection of the test's own.
    void Execute(const std::string& sql) const;
    std::string DatabaseFile() const { return _databaseFolder + "/ServerDatabase.db"; }

    config_test::ConfigTestHome _home;
    std::unique_ptr<PeerConfigManager> _config;
    std::string _databaseFolder;
    Processor _owner{1};
};

} // namespace library_test
