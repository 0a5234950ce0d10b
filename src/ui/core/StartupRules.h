// The desktop program's start-up decisions, apart from the windows that act
// on them: what the command line asks for, and whether the local service
// discovery daemon the peer announces through will do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The update server's host compiled into the program.
inline constexpr const char16_t* kStandardUpdateHost = u"updates.vizirivozivav.net";

struct StartupDecision {
    enum class Action {
        Run,     // go on; updateUrl is the version file to check
        Restart, // start a new instance from the installation folder, end this one
        Exit,    // show message (with caption) and end with exitCode
    };
    Action action = Action::Run;
    std::u16string updateUrl;
    std::u16string message;
    std::u16string caption;
    // The message box's icon: none (0) or the error icon (0x10).
    uint32_t boxIcon = 0;
    int exitCode = 0;
};

// commandLine holds the program's path first, then its arguments. The
// command line is judged before the resource library: with both wrong the
// user sees only the arguments. Logs where the updates are looked for.
StartupDecision DecideStartup(const std::vector<std::u16string>& commandLine, bool resourcesLoaded,
                              const std::u16string& standardHost = kStandardUpdateHost);

// Version numbers of the discovery service's executable.
struct ServiceVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};

// The discovery service as the start-up sees it.
class DiscoveryService {
public:
    virtual ~DiscoveryService() = default;
    // state: 0 absent, 1 installed and not running, 2 running.
    virtual bool QueryState(int& state) = 0;
    virtual bool GetVersion(ServiceVersion& version) = 0;
    virtual bool Start() = 0;
};

// Too old exactly when every number is at or below 1.0.4.9, each compared by itself.
bool IsDiscoveryServiceTooOld(const ServiceVersion& version);

enum class DiscoveryCheck {
    Missing,        // logged; start-up goes on
    TooOld,         // logged; the user is told and the program ends
    Running,        // goes on
    StartedOrTried, // was stopped: a start was asked for, whatever came of it
};
DiscoveryCheck CheckDiscoveryService(DiscoveryService& service);

// The executable's path in a service's ImagePath value: the text after the
// leading double quotes up to the next one. False (logged) when there is none.
bool ParseImagePath(const std::u16string& imagePath, std::u16string& executable);
