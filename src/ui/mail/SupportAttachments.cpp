/*
 * Prepares files for mailing in a private temporary folder. ExpandPattern lists the matching files
 * in name order. CopyDatabase takes a consistent snapshot of a SQLite database through the online
 * backup API, and GzipFile writes a gzip copy through zlib. PrivateFolder owns the folder that
 * holds these outputs and removes it with all its content when destroyed, so the outputs must be
 * used before that. Failures return false, and a failed compression leaves no partial target
 * behind.
 */
#include "ui/mail/SupportAttachments.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "foundation/TpnLog.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kCopyBlock = 4096;

// A writer holds the database at most for one transaction; the backup
// waits for it this long in all before it gives up.
constexpr int kBusyTimeoutMs = 5000;
// With a 50 ms pause between them, 100 busy or locked steps amount to about 5 seconds of sleeping
// before the copy gives up.
constexpr int kBackupAttempts = 100;
constexpr auto kBackupPause = 50ms;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};

using DatabasePointer = std::unique_ptr<sqlite3, DatabaseCloser>;

DatabasePointer OpenDatabase(const std::string& path, int flags)
{
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // The handle is owned before the result is checked. SQLite can hand back a handle even when
    // opening fails, and that handle must still be closed.
    DatabasePointer database(handle);
    if (result != SQLITE_OK)
        return nullptr;
    // Each connection waits up to kBusyTimeoutMs for a lock held by another connection instead of
    // failing at once.
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    return database;
}

// Compresses an opened source; false on any read or write error.
bool Compress(std::FILE* input, const std::string& target)
{
    gzFile output = gzopen(target.c_str(), "wb");
    if (!output)
        return false;
    char block[kCopyBlock];
    bool good = true;
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, input);
        if (got > 0 && gzwrite(output, block, unsigned(got)) != int(got)) {
            good = false;
            break;
        }
        // A short read means either the end of the file or an error. ferror tells the two apart,
        // so a read cut short by an error returns false.
        if (got < sizeof block) {
            good = !std::ferror(input);
            break;
        }
    }
    // The last buffered bytes are written at the close: its result counts too.
    return gzclose(output) == Z_OK && good;
}

} // namespace

PrivateFolder::PrivateFolder()
{
    const char* temporary = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used; an unset, empty or relative one falls back to /tmp. mkdtemp
    // replaces the XXXXXX in place, so pattern then holds the real name.
    std::string pattern = std::string(temporary && *temporary == '/' ? temporary : "/tmp") + "/vizirivo-support-XXXXXX";
    // mkdtemp makes it with mode 0700.
    if (::mkdtemp(pattern.data()))
        _path = pattern;
    else
        TPN_LOG(TPN_ERROR, "Could not make a temporary folder for the support request");
}

PrivateFolder::~PrivateFolder()
{
    if (_path.empty())
        return;
    std::error_code error;
    // The error_code overload keeps the destructor from throwing; anything it cannot remove is
    // left in place.
    std::filesystem::remove_all(_path, error);
}

std::vector<std::string> ExpandPattern(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    if (DIR* entries = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            // FNM_PERIOD keeps a wildcard from matching a leading dot, so hidden files are listed
            // only when the pattern itself starts with a dot.
            if (name != "." && name != ".." && ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
                names.push_back(name);
        }
        ::closedir(entries);
    }
    // The bare names are sorted before the folder is prefixed, which gives name order, so a.log
    // comes before b.log.
    std::sort(names.begin(), names.end());
    for (std::string& name : names)
        name = folder + "/" + name;
    return names;
}

bool GzipFile(const std::string& source, const std::string& target)
{
    std::unique_ptr<std::FILE, FileCloser> input(std::fopen(source.c_str(), "rb"));
    if (!input)
        return false;
    if (Compress(input.get(), target))
        return true;
    TPN_LOG(TPN_ERROR, "Could not compress %s", source.c_str());
    (void)std::remove(target.c_str());
    return false;
}

bool CopyDatabase(const std::string& source, const std::string& target)
{
    DatabasePointer from = OpenDatabase(source, SQLITE_OPEN_READONLY);
    DatabasePointer to = OpenDatabase(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!from || !to)
        return false;
    // The backup copies the source's main schema over the target's. Both connections stay open
    // until the function returns.
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup)
        return false;
    int result = SQLITE_OK;
    for (int attempt = 0; attempt < kBackupAttempts; ++attempt) {
        // All pages in one step: a write in between would restart a paged copy.
        result = sqlite3_backup_step(backup, -1);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(kBackupPause);
    }
    // Finishing releases the backup whatever the last step returned; success is judged by that
    // step's result alone.
    sqlite3_backup_finish(backup);
    if (result == SQLITE_DONE)
        return true;
    TPN_LOG(TPN_ERROR, "Could not copy the database %s: %s", source.c_str(), sqlite3_errstr(result));
    return false;
}
