// One run of the peer program in a home of its own, as the demo, its tests
// and the benchmark drive it: the home set up by the demo program, the peer
// program started in it (in a network namespace of the NAT lab when one is
// named), its local API asked as the desktop program asks it, and the
// program stopped through that API.
#pragma once

#include "ChildProcess.h"
#include "DemoPeerSetup.h"
#include "persistence/UserPreferences.h"
#include "ui/core/PeerControlClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DemoPeerProgram {
public:
    // "alice" or "bob" in `home`; the local API and DAAP ports are chosen
    // free now, the servers' ones are set in `ports` before SetUp.
    DemoPeerProgram(std::string role, std::string home, std::string networkNamespace = {});
    ~DemoPeerProgram();
    DemoPeerProgram(const DemoPeerProgram&) = delete;
    DemoPeerProgram& operator=(const DemoPeerProgram&) = delete;

    // Runs `demoProgram` --set-up for the home; true when it succeeded.
    bool SetUp(const std::string& demoProgram, const std::string& caFile, const std::string& musicFolder = {});
    // Starts `peerProgram` (with `arguments`) in the home, its console output
    // in console.txt beside it.
    bool Start(const std::string& peerProgram, const std::vector<std::string>& arguments = {});
    // True once the local API answers within `limit`; false when the
    // program ended first or did not answer in time.
    bool WaitForApi(std::chrono::steady_clock::duration limit);
    // True when the local API answers the buddy list now.
    bool ApiAnswers();
    // Online buddies' screen names on the local API; empty when it does not answer.
    std::vector<std::string> OnlineBuddies();
    // Sends /command/shutdown; true when the program took it.
    bool SendShutdown();
    // Asks the program to stop (unless it ended already) and waits for it
    // within `limit`: its exit status, or -1 when it had to be killed.
    int Stop(std::chrono::steady_clock::duration limit);

    const std::string& Role() const { return _role; }
    const std::string& Home() const { return _home; }
    std::string DataFolder() const;
    // The peer program's log as far as it was written.
    std::string Log() const;
    // What the desktop program would read: "HTTP Port", "NAT Category", ...
    UserPreferences& Preferences() { return _preferences; }
    PeerControlClient& Control() { return *_control; }
    ChildProcess* Process() { return _process.get(); }

    DemoPeerPorts ports;

private:
    // Runs `work` in the program's network namespace.
    void InNamespace(const std::function<void()>& work);

    const std::string _role;
    const std::string _home;
    const std::string _networkNamespace;
    UserPreferences _preferences;
    std::unique_ptr<PeerControlClient> _control;
    std::unique_ptr<ChildProcess> _process;
};

// Polls `condition` every 20 ms until it holds or `limit` passes.
bool waitUntil(std::chrono::steady_clock::duration limit, const std::function<bool()>& condition);

// The whole file, empty when it cannot be read.
std::string readWholeFile(const std::string& path);
