// Where the running program's file is: the program names its log file after
// itself and looks for nothing else beside it.
#pragma once

#include <string>

// The target of /proc/self/exe, or fallback (the program's argv[0]) when the
// link cannot be read.
std::string ExecutablePath(const char* fallback);
