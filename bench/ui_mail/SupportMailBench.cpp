// Time and peak memory to copy, gzip, encode and send a 40 MiB database as
// a support request's attachment to a loopback submission server.
// Run by hand: build/<tree>/bench/ui_mail/support_mail_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/core/StringSource.h"
#include "ui/mail/MailText.h"
#include "ui/mail/SupportAttachments.h"
#include "ui/mail/SupportRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Track-like rows, mostly text with a few random bytes: compressible like
// the peer's own databases. Batches go in until the file has the size.
bool WriteDatabase(const std::string& path, std::uintmax_t size)
{
    sqlite3* database = nullptr;
    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(database,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, artist TEXT, album TEXT, title TEXT, tag BLOB);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    const char* batch = "BEGIN;"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                        "INSERT INTO t(artist, album, title, tag) SELECT 'artist ' || abs(random() % 500), "
                        "'album ' || abs(random() % 2000), 'a title of a track number ' || abs(random()), "
                        "randomblob(24) FROM n;"
                        "COMMIT;";
    while (ok && std::filesystem::file_size(path) < size)
        ok = sqlite3_exec(database, batch, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(database);
    return ok;
}

class PrintingUi final : public SupportRequestUi {
public:
    void HideDialog() override {}
    void ShowError(const std::u16string& text, const std::u16string&) override
    {
        std::fprintf(stderr, "send failed: %s\n", Utf16ToUtf8(text).c_str());
        failed = true;
    }
    bool failed = false;
};

} // namespace

int main()
{
    char folderTemplate[] = "/tmp/support-mail-bench-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate);
    const std::string data = folder + "/data";
    std::filesystem::create_directory(data);
    const std::string database = data + "/ClientDatabase.db";
    if (!WriteDatabase(database, 40u << 20)) {
        std::fprintf(stderr, "could not write the database\n");
        return 1;
    }

    const int port = FreePort();
    const pid_t server = ::fork();
    if (server == 0) {
        const std::string script = std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py";
        const std::string portText = std::to_string(port);
        ::execl("/usr/bin/python3", "python3", script.c_str(), portText.c_str(), "sender@example.org", "secret12",
                folder.c_str(), "200000000", nullptr);
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // The steps one by one, then the whole request as the program sends it.
    const long before = PeakKiB();
    auto start = Clock::now();
    const bool copied = CopyDatabase(database, folder + "/copy.db");
    const double copySeconds = Seconds(start);
    start = Clock::now();
    const bool zipped = GzipFile(folder + "/copy.db", folder + "/copy.db.gz");
    const double gzipSeconds = Seconds(start);

    BuiltInStringSource strings;
    PrintingUi ui;
    SupportSendJob job;
    job.snapshot.userAddress = u"alice@example.net";
    job.snapshot.recipient = u"support@example.org";
    job.snapshot.text = u"Library attached.";
    job.snapshot.attachLogs = false;
    job.snapshot.attachDatabases = true;
    job.settings = {"127.0.0.1", port, u"sender@example.org", u"secret12", u"support@example.org"};
    job.dataFolder = data;
    start = Clock::now();
    SupportRequest::SendThread(strings, ui, job);
    const double requestSeconds = Seconds(start);

    std::printf("database: %ju bytes; backup copy %.2f s; gzip -> %ju bytes %.2f s\n"
                "whole request (copy, gzip, encode, send): %.2f s\npeak memory: %ld KiB (%ld KiB before)\n",
                std::uintmax_t(std::filesystem::file_size(database)), copySeconds,
                std::uintmax_t(zipped ? std::filesystem::file_size(folder + "/copy.db.gz") : 0), gzipSeconds,
                requestSeconds, PeakKiB(), before);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return copied && zipped && !ui.failed ? 0 : 1;
}
