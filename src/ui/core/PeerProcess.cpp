#include "ui/core/PeerProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/TpnLog.h"
#include "persistence/UserPreferences.h"
#include "ui/core/PeerControlClient.h"

extern char** environ;

namespace peer_process {

namespace {

using namespace std::chrono_literals;

constexpr auto kShutdownPause = 3s;
constexpr auto kTerminateGrace = 5s;
constexpr auto kPollStep = 50ms;

// Waits up to limit for pid to be gone; true when it is.
bool WaitForEnd(pid_t pid, const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (FindRunningPeer(path) != pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

} // namespace

std::string PeerProgramPath(const std::string& installationFolder) { return installationFolder + "/ZezuzodaRoro"; }

pid_t FindRunningPeer(const std::string& path) {
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return 0;
    const uid_t user = ::getuid();
    pid_t found = 0;
    while (dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || status.st_uid != user)
            continue;
        char target[4096];
        const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        // A zombie or an exiting process has no executable any more; a
        // replaced file reads with " (deleted)" and is no longer ours.
        if (path == target) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    ::closedir(processes);
    return found;
}

bool StartPeer(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<std::string> environment;
    const char* userPrefix = std::getenv("TPN_USER_WINEPREFIX");
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "WINEPREFIX=", 11) != 0)
            environment.emplace_back(*variable);
    if (userPrefix && *userPrefix)
        environment.push_back(std::string("WINEPREFIX=") + userPrefix);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0)
        return false;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(nullDevice);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The middle process: a new session, then the peer as its child,
        // then gone, so init adopts and reaps the peer.
        ::setsid();
        const pid_t peer = ::fork();
        if (peer == 0) {
            ::dup2(nullDevice, STDIN_FILENO);
            ::dup2(nullDevice, STDOUT_FILENO);
            ::dup2(nullDevice, STDERR_FILENO);
            if (::chdir(folder.c_str()) == 0)
                ::execve(argv[0], argv, envp.data());
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(peer > 0 ? 0 : 1);
    }
    ::close(nullDevice);
    ::close(report[1]);
    int status = 0;
    bool started = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int error = 0;
    // The pipe closes at the exec; an error number before that means the exec failed.
    if (started && ::read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error))
        started = false;
    ::close(report[0]);
    if (!started)
        TPN_LOG(TPN_ERROR, "Could not start the peer %s: %s", path.c_str(), std::strerror(error ? error : ECHILD));
    return started;
}

void StartPeerAfterLogin(UserPreferences& preferences, const std::string& installationFolder) {
    (void)preferences.SetIntValue(u"HTTP Port", 0);
    if (installationFolder.empty())
        return;
    const std::string path = PeerProgramPath(installationFolder);
    if (FindRunningPeer(path) == 0)
        (void)StartPeer(path);
}

void GracefulPeerShutdown(PeerControlClient& client, const std::string& installationFolder) {
    const std::string path = PeerProgramPath(installationFolder);
    if (client.SendShutdown()) {
        TPN_LOG(TPN_INFO, "Sent command/shutdown to the peer, waiting a while");
        std::this_thread::sleep_for(kShutdownPause);
    } else {
        TPN_LOG(TPN_ERROR, "_gracefulPeerShutdown() could not connect to the peer");
    }
    if (const pid_t peer = FindRunningPeer(path)) {
        TPN_LOG(TPN_WARNING, "Peer %s is still runing. Sending WM_CLOSE", path.c_str());
        ::kill(peer, SIGTERM);
        if (!WaitForEnd(peer, path, kTerminateGrace)) {
            TPN_LOG(TPN_WARNING, "Peer %s ignored the request to close. Killing it", path.c_str());
            ::kill(peer, SIGKILL);
            (void)WaitForEnd(peer, path, kTerminateGrace);
        }
    }
    TPN_LOG(TPN_INFO, "Exiting _gracefulPeerShutdown()");
}

void RestartPeer(PeerControlClient& client, const std::string& installationFolder, const std::string& configFolder,
                 bool resetData, const std::function<void()>& startAgain) {
    GracefulPeerShutdown(client, installationFolder);
    if (resetData)
        (void)DeletePeerDataFiles(configFolder);
    startAgain();
}

bool DeletePeerDataFiles(const std::string& folder) {
    // The databases run in the write-ahead log: their "-wal" and "-shm"
    // files go with them, or a new database of the same name could take up
    // the old one's log.
    static const char* const kFiles[] = {
        "ZezuzodaRoro.log",
        "ClientContent.db",  "ClientContent.db-journal",  "ClientContent.db-wal",  "ClientContent.db-shm",
        "ClientDatabase.db", "ClientDatabase.db-journal", "ClientDatabase.db-wal", "ClientDatabase.db-shm",
        "ServerDatabase.db", "ServerDatabase.db-journal", "ServerDatabase.db-wal", "ServerDatabase.db-shm",
    };
    bool deleted = true;
    for (const char* name : kFiles) {
        const std::string path = folder + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            deleted = false;
    }
    return deleted;
}

} // namespace peer_process
