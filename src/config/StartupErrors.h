// The error records of the program's start, kept so that a start that fails
// can repeat them on standard error: whoever started the program from a
// terminal learns why it ended without looking for the log file.
//
// From construction until Stop, an appender on the root logger keeps the
// text of each error record (each text once, the latest 32 texts). Make it
// once logging is set up: a properties file read by the set-up replaces the
// root logger's appenders. Safe from any thread.
#pragma once

#include <memory>

class StartupErrors {
public:
    // Starts keeping the error records.
    StartupErrors();
    // Stops keeping them.
    ~StartupErrors();
    StartupErrors(const StartupErrors&) = delete;
    StartupErrors& operator=(const StartupErrors&) = delete;

    // Stops keeping them: the start is over, later errors are the log's alone.
    void Stop();
    // Writes the texts kept, one a line, in the order they were first
    // logged; nothing when the log itself already goes to standard error.
    void WriteToStandardError() const;

private:
    class Appender;
    std::shared_ptr<Appender> _appender;
};
