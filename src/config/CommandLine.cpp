/*
 * Turns argv into a CommandLine in a single left-to-right pass.
 */
#include "config/CommandLine.h"

#include <cstring>

CommandLine CommandLine::Parse(int argc, const char* const* argv)
{
    CommandLine result;
    // The loop stops at the first argument that sets a non-Run action, so "-w -v -h" gives
    // PrintVersion with writeConfigAndExit set, and "-h" is never read.
    for (int i = 1; i < argc && result.action == Action::Run; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-f") == 0) {
            // A trailing "-f" with no path after it becomes an Error.
            if (i + 1 < argc) {
                result.configFile = argv[++i];
            } else {
                result.action = Action::Error;
                result.error = "Missing Config File Name";
            }
        } else if (std::strcmp(argument, "-v") == 0) {
            result.action = Action::PrintVersion;
        } else if (std::strcmp(argument, "-h") == 0) {
            result.action = Action::Help;
        } else if (std::strcmp(argument, "-w") == 0) {
            result.writeConfigAndExit = true;
        }
    }
    return result;
}
