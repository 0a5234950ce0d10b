#include "support/CommandOutput.h"

#include <cstdio>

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
    output.status = pclose(pipe);
    return true;
}

} // namespace tpn_test
