// Where the program's log records go: one rolling log file in the
// configuration folder, or whatever a "config.log" properties file in the
// working directory sets up instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <log4cxx/appender.h>

#include "foundation/TpnString.h"

// The size at which the log file rolls over to the numbered files.
inline constexpr size_t kMaxLogFileSize = 5242880;

// The level a "Trace Level" preference names by its first three letters in
// any case: "ERR" 3, "WAR" 2, "INF" 1, "DEB" 0; anything else keeps level.
[[nodiscard]] int TraceLevelFromText(const TpnUtf16String& text, int level);

// When the properties file exists, runs beforeConfiguring (so that the file
// has the last word) and configures logging from the file; false (and
// nothing done) when it does not exist.
[[nodiscard]] bool ConfigureLoggingFromFile(const std::string& propertiesFile,
                                            const std::function<void()>& beforeConfiguring);

// Adds to the root logger an appender that writes logFile, rolling it over to
// filePattern with "%i" of 1 and 2 when it reaches maxFileSize bytes, and
// marks logging as configured. Records are written as the UTF-8 bytes they
// carry. The appender is returned so that it can be removed again.
log4cxx::AppenderPtr AddRollingLogFile(const std::string& logFile, const std::string& filePattern,
                                       size_t maxFileSize);

// Sends the records to standard error in the log file's layout, for a
// program that has no folder to keep its log in.
void AddStandardErrorLog();
