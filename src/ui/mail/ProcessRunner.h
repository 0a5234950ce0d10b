// How the support request runs the helper programs whose findings it mails
// (the peer's network test, the network script): started hidden in a
// folder, awaited for a limited time. A port, so that tests can time out a
// slow program without waiting for a real one.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class ProcessOutcome {
    Ended,      // the program ended by itself within the limit
    Stopped,    // still running at the limit: it and its children were killed
    NotStarted, // it could not be started (missing, not executable, ...)
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs program (a path, not looked up) with arguments in folder, its
    // standard streams on /dev/null, and waits at most limit for it to end.
    virtual ProcessOutcome RunHidden(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& folder, std::chrono::milliseconds limit) = 0;
};

// The machine's own processes. A program still running at the limit is
// killed with its process group: a network test that cannot reach its
// server retries for ever, and must not go on writing the preferences
// behind the user's back.
class NativeProcessRunner final : public ProcessRunner {
public:
    ProcessOutcome RunHidden(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& folder, std::chrono::milliseconds limit) override;
};
