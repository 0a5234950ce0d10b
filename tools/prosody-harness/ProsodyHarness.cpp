/*
 * Sets up, starts, stops and tracks a private prosody server whose files all live in one folder.
 * WriteProsodySetup creates the data folder, two certificate sets and the configuration for a
 * given port, so it must run before StartProsody with that same port. StartProsody forks and execs
 * prosody, then polls the loopback port until it accepts, watching for the child's early exit.
 * StopProsody signals a pid only while /proc shows it as a live prosody process. PickFreePort
 * supplies the port, and WriteState/ReadState keep "<port> <pid>" in the folder so a later process
 * can stop the server.
 */
#include "ProsodyHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DemoCertificates.h"

namespace prosody_harness {
namespace {

// Joined to the folder both when the configuration is written and when prosody is started, so both
// calls point at the same file.
constexpr const char* kConfigName = "prosody.cfg.lua";
constexpr const char* kServerName = "localhost";

// Every path in the text is absolute under `folder`, and only the client port is given; the other
// port lists are empty, so prosody opens no other listener.
std::string configText(const std::string& folder, int port)
{
    std::ostringstream text;
    // No certs/ folder may sit beside this file: prosody would pick
    // certificates from it by host name for every host.
    text << "-- Written by the test harness; regenerated at every start.\n"
         << "run_as_root = true\n"
         << "pidfile = \"" << folder << "/prosody.pid\"\n"
         << "data_path = \"" << folder << "/data\"\n"
         << "plugin_paths = { \"" << TPN_PROSODY_MODULES << "\" }\n"
         << "log = { { levels = { min = \"info\" }, to = \"console\" } }\n"
         << "interfaces = { \"127.0.0.1\" }\n"
         << "c2s_ports = { " << port << " }\n"
         << "c2s_direct_tls_ports = { }\n"
         << "legacy_ssl_ports = { }\n"
         << "s2s_ports = { }\n"
         << "http_ports = { }\n"
         << "https_ports = { }\n"
         << "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"disco\", \"vcard\", \"version\", "
            "\"ping\", \"register\" }\n"
         << "modules_disabled = { \"s2s\" }\n"
         << "authentication = \"internal_hashed\"\n"
         << "allow_registration = true\n"
         // 0.12 requires encryption by default; the hosts below decide it.
         << "c2s_require_encryption = false\n"
         << "allow_unencrypted_plain_auth = true\n"
         << "\n"
         // mod_tls offers STARTTLS even without a certificate.
         << "VirtualHost \"localhost\"\n"
         << "  modules_disabled = { \"tls\" }\n"
         << "VirtualHost \"closed.localhost\"\n"
         << "  modules_disabled = { \"tls\" }\n"
         << "  registration_blocklist = { \"127.0.0.1\", \"::1\" }\n"
         << "VirtualHost \"tls.localhost\"\n"
         << "  ssl = { key = \"" << folder << "/tls/server-key.pem\", certificate = \"" << folder
         << "/tls/server.pem\" }\n"
         << "VirtualHost \"plain.localhost\"\n"
         << "  modules_disabled = { \"tls\" }\n"
         << "  disable_sasl_mechanisms = { \"SCRAM-SHA-1\", \"SCRAM-SHA-1-PLUS\", \"DIGEST-MD5\" }\n"
         << "VirtualHost \"sub.localhost\"\n"
         << "  modules_disabled = { \"tls\" }\n"
         // The directories: exact names for "localhost", substrings for "sub.localhost".
         << "Component \"search.localhost\" \"test_directory\"\n"
         << "  directory_user_host = \"localhost\"\n"
         << "Component \"search.sub.localhost\" \"test_directory\"\n"
         << "  directory_user_host = \"sub.localhost\"\n"
         << "  directory_substring = true\n";
    return text.str();
}

// Kept when server.pem already exists, so certificates survive later starts. The result of
// create_directories is ignored; only makeDemoCertificates decides success.
bool makeCertificates(const std::string& folder, const std::string& authorityName, std::string& error)
{
    if (std::filesystem::exists(folder + "/server.pem"))
        return true;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    return makeDemoCertificates(folder, kServerName, error, authorityName);
}

bool portAccepts(int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool accepted = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return accepted;
}

// True while `pid` is a live (not zombie) process whose command line names prosody.
bool isRunningProsody(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The command name in parentheses may itself contain ')', so the last one is used; the state
    // letter sits two past it. For "1234 (prosody) S …" close is 13 and line[15] is 'S'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z')
        return false;
    std::ifstream commandLine("/proc/" + std::to_string(pid) + "/cmdline");
    // cmdline holds NUL-separated arguments read whole; any occurrence of "prosody" matches, such
    // as an interpreter running a prosody script.
    std::string arguments((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
    return arguments.find("prosody") != std::string::npos;
}

// Polls every 20 ms; returns false once the deadline passes with the process still alive.
bool waitUntilGone(pid_t pid, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (isRunningProsody(pid)) {
        // Our own child (when the caller started it) must be reaped to go.
        ::waitpid(pid, nullptr, WNOHANG);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

bool WriteProsodySetup(const std::string& folder, int port, std::string& error)
{
    std::error_code failure;
    // A failure here is reported, unlike the one inside makeCertificates.
    std::filesystem::create_directories(folder + "/data", failure);
    if (failure) {
        error = "cannot make " + folder + "/data: " + failure.message();
        return false;
    }
    // The second set is only made when the first succeeds; tls/ and foreign/ differ only in the
    // authority name.
    if (!makeCertificates(folder + "/tls", "Harness Demo CA", error) ||
        !makeCertificates(folder + "/foreign", "Foreign Demo CA", error))
        return false;
    // prosody reads the key as the user it runs as; keep it private anyway.
    std::ofstream config(folder + "/" + kConfigName, std::ios::trunc);
    config << configText(folder, port);
    config.close();
    // The stream's fail state persists through close, so this catches a failed open as well as a
    // failed write.
    if (!config) {
        error = "cannot write " + folder + "/" + kConfigName;
        return false;
    }
    return true;
}

pid_t StartProsody(const std::string& folder, int port, int waitMs, std::string& error)
{
    const std::string config = folder + "/" + kConfigName;
    const std::string output = folder + "/prosody.out";
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // A session of its own, and none of the caller's descriptors: ctest
        // waits for the pipes of a setup test to close before it goes on.
        ::setsid();
        const int input = ::open("/dev/null", O_RDONLY);
        const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit code 127 covers both failures here and a failed exec below; the parent sees it only
        // as an early exit.
        if (input < 0 || log < 0)
            ::_exit(127);
        ::dup2(input, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::close_range(3, ~0U, 0);
        ::execlp("prosody", "prosody", "--config", config.c_str(), "-F", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Each 50 ms round first checks for the child's exit, so a crash reports at once instead of
    // waiting for the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!portAccepts(port)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            error = "prosody ended before it listened; see " + output;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // A server that started but never listened is stopped with a 2 s grace before -1 is
            // returned.
            StopProsody(pid, 2000);
            error = "prosody did not listen on port " + std::to_string(port) + " in time; see " + output;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid;
}

bool StopProsody(pid_t pid, int graceMs)
{
    // A stale pid that now belongs to another program, or is already gone, counts as stopped and
    // is never signalled.
    if (pid <= 0 || !isRunningProsody(pid))
        return true;
    ::kill(pid, SIGTERM);
    if (waitUntilGone(pid, graceMs))
        return true;
    ::kill(pid, SIGKILL);
    // SIGKILL gets a second full grace period of its own.
    return waitUntilGone(pid, graceMs);
}

int PickFreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    // Binding to port 0 lets the kernel choose; getsockname reads the choice back. Closing the
    // socket frees the port again, and 0 means no port could be found.
    if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

bool WriteState(const ProsodyState& state, std::string& error)
{
    std::ofstream file(state.folder + "/state", std::ios::trunc);
    // Written as "<port> <pid>", for example "41235 8812", which ReadState parses with two
    // extractions.
    file << state.port << ' ' << state.pid << '\n';
    file.close();
    if (!file)
        error = "cannot write " + state.folder + "/state";
    return static_cast<bool>(file);
}

bool ReadState(const std::string& folder, ProsodyState& state)
{
    std::ifstream file(folder + "/state");
    state.folder = folder;
    // `folder` is set even on failure; both numbers must parse and be positive.
    return static_cast<bool>(file >> state.port >> state.pid) && state.port > 0 && state.pid > 0;
}

} // namespace prosody_harness
