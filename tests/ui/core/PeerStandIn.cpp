// Stands in for the peer program in the process tests: stays up until a
// signal ends it (SIGTERM too, unless PEER_STAND_IN_IGNORE_TERM is set) and
// writes its WINEPREFIX and working folder to PEER_STAND_IN_REPORT.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

int main() {
    if (std::getenv("PEER_STAND_IN_IGNORE_TERM"))
        ::signal(SIGTERM, SIG_IGN);
    if (const char* report = std::getenv("PEER_STAND_IN_REPORT")) {
        char folder[PATH_MAX] = {};
        const char* prefix = std::getenv("WINEPREFIX");
        std::ofstream(report) << "WINEPREFIX=" << (prefix ? prefix : "(unset)") << "\n"
                              << "cwd=" << (::getcwd(folder, sizeof folder) ? folder : "?") << "\n";
    }
    // Bounded: a stand-in left behind by a broken test ends by itself.
    for (int i = 0; i < 600; ++i)
        ::sleep(1);
    return 0;
}
