// The browsing plug-in's debug log: one text file of lines for people,
// written by the window thread and every share's network thread. Each line
// is written whole under one lock, so lines of different threads never mix.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class DebugLog {
public:
    DebugLog() = default;
    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Truncates and opens the file; while it cannot be opened, lines go nowhere.
    [[nodiscard]] bool Open(const std::string& path);
    void Close();

    // Writes the text followed by a line feed.
    void Line(std::string_view text);

private:
    std::mutex _lock;
    FILE* _file = nullptr;
};

// The one log of the plug-in.
DebugLog& browseLog();

// Number formats the log lines use.
std::string hexText(uint64_t value);
