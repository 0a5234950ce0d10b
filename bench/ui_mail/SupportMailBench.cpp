// Time and peak memory to gzip, encode and send a 40 MiB database as a
// support mail attachment to a loopback submission server.
// Run by hand: build/<tree>/bench/ui_mail/support_mail_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "ui/mail/MailText.h"
#include "ui/mail/SMTPConnection.h"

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

// Rows of a page-structured file: compressible like a real database.
void WriteDatabase(const std::string& path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::string page(4096, '\0');
    unsigned seed = 12345;
    for (size_t written = 0; written < size; written += page.size()) {
        for (size_t i = 0; i < page.size(); ++i) {
            seed = seed * 1103515245 + 12345;
            page[i] = (i % 64) < 40 ? char("artist album title genre "[i % 25]) : char(seed >> 24);
        }
        out.write(page.data(), std::streamsize(page.size()));
    }
}

bool Gzip(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    gzFile out = gzopen(to.c_str(), "wb");
    if (!out)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    while (ok && in.read(buffer, sizeof buffer), in.gcount() > 0)
        ok = gzwrite(out, buffer, unsigned(in.gcount())) == int(in.gcount());
    return gzclose(out) == Z_OK && ok;
}

} // namespace

int main()
{
    char folderTemplate[] = "/tmp/support-mail-bench-XXXXXX";
    std::string folder = ::mkdtemp(folderTemplate);
    std::string database = folder + "/library.db";
    WriteDatabase(database, 40u << 20);

    int port = FreePort();
    pid_t server = ::fork();
    if (server == 0) {
        std::string script = std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py";
        std::string portText = std::to_string(port);
        ::execl("/usr/bin/python3", "python3", script.c_str(), portText.c_str(), "sender@example.org", "secret12",
                folder.c_str(), "200000000", nullptr);
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    long before = PeakKiB();
    auto start = Clock::now();
    bool zipped = Gzip(database, database + ".gz");
    double gzipSeconds = Seconds(start);

    CVrkSMTPMessage message;
    message.m_From = CVrkSMTPAddress(u"", u"sender@example.org");
    message.AddRecipient(CVrkSMTPAddress(u"", u"support@example.org"));
    message.m_sSubject = u"Support request";
    message.SetMime(true);
    message.AddTextBody(u"Library attached.");
    CVrkSMTPBodyPart part;
    (void)part.SetFilename(Utf8ToUtf16(database + ".gz"));
    message.AddBodyPart(part);

    start = Clock::now();
    bool sent = true;
    try {
        CVrkSMTPConnection connection({"127.0.0.1", port, u"sender@example.org", u"secret12", u""});
        connection.m_dwTimeout = 60000;
        connection.Connect();
        connection.SendMessage(message);
        connection.Disconnect();
    } catch (const CVrkSMTPException& error) {
        std::fprintf(stderr, "send failed: %s\n", Utf16ToUtf8(error.GetErrorText()).c_str());
        sent = false;
    }
    double sendSeconds = Seconds(start);

    std::ifstream zippedFile(database + ".gz", std::ios::binary | std::ios::ate);
    std::printf("gzip 40 MiB -> %lld bytes: %.2f s\nencode and send: %.2f s\npeak memory: %ld KiB (%ld KiB before)\n",
                static_cast<long long>(zippedFile.tellg()), gzipSeconds, sendSeconds, PeakKiB(), before);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::string clean = "rm -rf " + folder;
    if (std::system(clean.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", folder.c_str());
    return zipped && sent ? 0 : 1;
}
