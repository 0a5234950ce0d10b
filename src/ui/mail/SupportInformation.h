// The technical information that opens every support request: the build,
// the media player, the user and the machine, the sharing settings and the
// network state as the peer's network test and the network script find it.
// Gathered once, on the window thread, when the support request opens; the
// two programs it runs bound the wait (at most 30 and 5 seconds).
#pragma once

#include <chrono>
#include <string>

class ProcessRunner;
class SystemInformation;
class UserPreferences;

struct SupportEnvironment {
    UserPreferences& preferences;
    SystemInformation& system;
    ProcessRunner& processes;
    // The program folder: the peer program and "netcfg.sh".
    std::string installationFolder;
    // The per-user data folder: the logs, the databases and, since the
    // program folder is read-only, where the network script runs and
    // leaves "netcfg.log".
    std::string dataFolder;
    std::chrono::milliseconds netdiagLimit{30000};
    std::chrono::milliseconds scriptLimit{5000};
};

// The whole information block, appended to text.
void BuildSupportInformation(SupportEnvironment& environment, std::u16string& text);
// "\niTunes version: a.b.c.d"; false, nothing appended, without a player.
bool AppendITunesVersion(SystemInformation& system, std::u16string& text);
// The network test's results, running the test first when it never ran.
void AppendNetworkDetails(SupportEnvironment& environment, std::u16string& text);
// Runs the network script and reads its log whole into text; false when
// there is no program or data folder, or no log.
bool ReadNetworkConfiguration(SupportEnvironment& environment, std::u16string& text);
