// The configuration manager's command-line options. Arguments are taken from
// left to right, each compared as a whole; the first one that ends the
// program decides, and unknown arguments are ignored (the peer program has
// options of its own).
#pragma once

#include <optional>
#include <string>

struct CommandLine {
    enum class Action {
        Run,          // go on starting up
        PrintVersion, // "-v"
        Help,         // "-h"
        Error,        // a malformed command line; error says why
    };

    Action action = Action::Run;
    std::string error;
    std::optional<std::string> configFile; // "-f <path>"
    bool writeConfigAndExit = false;       // "-w"

    // Reads argv[1] .. argv[argc - 1].
    static CommandLine Parse(int argc, const char* const* argv);
};
