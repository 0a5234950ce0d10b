// The folder scanner over a real music tree (make-mp3-tree.sh): a first scan
// into an empty database with the pacer off and at its own pace, and a
// rescan that finds nothing changed, with the pacer off and on. Every file
// is read once beforehand, so the scans run on the page cache.
//
//   library_scan_bench <music tree folder>
//
// Prints one line per scan with files per second, the tag reads it made and
// the rows (files and folders) it added.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Processor.h"
#include "foundation/TpnLog.h"
#include "NoSleepClock.h"
#include "library/FileDatabase.h"
#include "library/FileScanner.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingReaders : public TagReaders {
public:
    bool ReadMp4(XFile& file, const TpnFilePath& path) override { return ++reads, DefaultTagReaders().ReadMp4(file, path); }
    bool ReadMp3(XFile& file, const TpnFilePath& path) override { return ++reads, DefaultTagReaders().ReadMp3(file, path); }
    bool ReadWma(XFile& file, const TpnFilePath& path) override { return ++reads, DefaultTagReaders().ReadWma(file, path); }
    long reads = 0;
};

long warmPageCache(const std::string& tree)
{
    long files = 0;
    std::string buffer(1 << 16, '\0');
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream input(entry.path(), std::ios::binary);
        while (input.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
            ;
        ++files;
    }
    return files;
}

// One full update of the tree as root 1; false when it failed.
bool scan(FileDatabase& database, const TpnFilePath& root, const ScanServices& services, const char* what,
          long files)
{
    auto* readers = static_cast<CountingReaders*>(services.tagReaders);
    readers->reads = 0;
    const auto start = Clock::now();
    bool wasEmpty = false;
    if (!database.BeginFullUpdate(wasEmpty))
        return false;
    FileScanner scanner(database, wasEmpty, services);
    if (!scanner.ScanRoot(1, false, root, "Music", false)) {
        database.AbortFullUpdate();
        return false;
    }
    if (!database.EndFullUpdate())
        return false;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-40s %7ld files in %7.3f s = %8.0f files/s, %ld tags read, %d rows added\n", what, files,
                seconds, files / seconds, readers->reads, scanner.Added());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <music tree folder>\n", argv[0]);
        return 2;
    }
    tpn_set_log_level(TPN_WARNING);
    const std::string tree = std::filesystem::absolute(argv[1]).lexically_normal().string();
    const long files = warmPageCache(tree);
    char folderTemplate[] = "/tmp/scan-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return 1;
    const std::string folder = folderTemplate;
    const TpnFilePath root = TpnFilePath::FromNative(tree);

    NoSleepClock noSleep;
    CountingReaders readers;
    ScanServices paced;
    paced.tagReaders = &readers;
    ScanServices unpaced = paced;
    unpaced.clock = &noSleep;

    Processor owner(1);
    const Peer peer("Bench", "Home");
    bool ok = true;
    for (const bool pacerOn : {false, true}) {
        const std::string databaseFolder = folder + (pacerOn ? "/paced" : "/unpaced");
        std::filesystem::create_directories(databaseFolder);
        FileDatabase database(&owner, peer, TpnFilePath::FromNative(databaseFolder), 256);
        ok = ok && database.Initialize() && database.AddRootDirectory(root);
        const ScanServices& services = pacerOn ? paced : unpaced;
        ok = ok && scan(database, root, services,
                        pacerOn ? "first scan, pacer at its default" : "first scan, pacer off", files);
        ok = ok && scan(database, root, services,
                        pacerOn ? "rescan, nothing changed, pacer on" : "rescan, nothing changed, pacer off", files);
    }
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "a scan failed\n");
        return 1;
    }
    return 0;
}
