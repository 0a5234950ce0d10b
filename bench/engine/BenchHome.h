// The folder an engine benchmark writes its databases, configuration and
// log in, and a user of its own there.
#pragma once

#include <string>

// argv[index] when given (created when missing), else a new folder
// "<prefix>.XXXXXX" in the current directory; "" after printing why it
// could not be made. HOME and the XDG and Wine folders then point into it,
// so the benchmark never sees the real user's configuration.
std::string prepareBenchHome(int argc, char** argv, int index, const char* prefix);
