// What the demo tells its user, and what it keeps for whoever reads its log.
//
// The report on standard output says in words what happened; the demo's own
// log (demo.log in the demo's folder, kept with the peers' logs when a run
// fails) has every line of the report, time-stamped, and the protocol detail
// behind it: the requests made, the events seen, the ports and revisions.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>

class DemoReport {
public:
    DemoReport() = default;
    ~DemoReport();
    DemoReport(const DemoReport&) = delete;
    DemoReport& operator=(const DemoReport&) = delete;

    // Starts the log at `path`; false (and the report goes on without a log)
    // when it cannot be written.
    bool Open(const std::string& path);
    // One line of the report, also written to the log.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One line for the log only.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void Write(const char* prefix, const char* format, va_list arguments);

    std::FILE* _log = nullptr;
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};
