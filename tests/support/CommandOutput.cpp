/*
 * Reads the command's standard output through popen in 4 KB chunks until EOF; exitCode becomes -1
 * when pclose fails or the command did not exit normally.
 */
#include "support/CommandOutput.h"

#include <cstdio>
#include <sys/wait.h>

namespace tpn_test {

bool RunCommand(const std::string& command, CommandOutput& output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    output.text.clear();
    char chunk[4096];
    while (size_t count = fread(chunk, 1, sizeof(chunk), pipe))
        output.text.append(chunk, count);
    const int status = pclose(pipe);
    output.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

} // namespace tpn_test
