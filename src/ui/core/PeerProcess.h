// The peer program as a process of this user: found by its executable,
// started detached from the desktop program, stopped by its shutdown
// command or, failing that, by signals. Also the peer's data files that a
// new account or location deletes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

class PeerControlClient;
class UserPreferences;

namespace peer_process {

// "ZezuzodaRoro" in the installation folder.
std::string PeerProgramPath(const std::string& installationFolder);
// A process of this user whose executable is path; 0 when none runs.
pid_t FindRunningPeer(const std::string& path);
// Starts path in its folder, in a session of its own, with standard input
// and output on /dev/null and WINEPREFIX set back to the user's own
// (TPN_USER_WINEPREFIX; unset when that is empty). The desktop program
// never waits for it: it is nobody's zombie. False when it did not start.
bool StartPeer(const std::string& path);

// What a login does once the account is ready: store 0 as "HTTP Port" (the
// peer stores the port it binds) and start the peer unless it runs.
void StartPeerAfterLogin(UserPreferences& preferences, const std::string& installationFolder);

// Asks the peer to shut down and waits 3 s; a peer still running then gets
// SIGTERM, and SIGKILL when it is still there 5 s later. Returns when the
// peer has ended (or could not be ended), so a restart never finds the old one.
void GracefulPeerShutdown(PeerControlClient& client, const std::string& installationFolder);

// The restart thread's work: stop the peer, delete its data files in
// configFolder when resetData is set (a new account or location), then
// startAgain (which has the window side start the peer as after a login).
void RestartPeer(PeerControlClient& client, const std::string& installationFolder, const std::string& configFolder,
                 bool resetData, const std::function<void()>& startAgain);

// Deletes the peer's log and databases in folder. True when each is gone
// (a missing file counts); every file is tried even after a failure.
bool DeletePeerDataFiles(const std::string& folder);

} // namespace peer_process
