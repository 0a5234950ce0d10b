#include "host/HostLog.h"

#include <fstream>
#include <string>

#include "config/LogSetup.h"
#include "foundation/TpnLog.h"

void HostLogText(int32_t level, const char* file, int32_t line, const char* utf8Text) {
    tpn_log_message(level, file, line, "%s", utf8Text);
}

bool HostStartLogFile(const char* utf8Path) {
    std::string path = utf8Path;
    std::string pattern = path;
    if (pattern.size() >= 4 && pattern.compare(pattern.size() - 4, 4, ".log") == 0)
        pattern.resize(pattern.size() - 4);
    pattern += ".%i.log";
    AddRollingLogFile(path, pattern, kMaxLogFileSize);
    // The appender reports a file it cannot open only to log4cxx's own
    // diagnostics; the file itself tells.
    return std::ifstream(path).good();
}
