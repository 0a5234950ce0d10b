// Test fixture that records every log record the root logger receives.
//
// While a LogCapture lives, an appender on the root logger keeps each record
// (level as the program numbers it, text, file, line) and the root threshold
// is DEBUG; the destructor restores the previous threshold and removes the
// appender. Records may arrive from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tpn_test {

struct LogRecord {
    int level; // 0 debug, 1 info, 2 warning, 3 error
    std::string message;
    std::string file;
    int line;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const;
    std::vector<std::string> Messages() const;
    // Number of records whose text equals `message` exactly.
    size_t Count(const std::string& message) const;
    // Number of records whose text contains `fragment`.
    size_t CountContaining(const std::string& fragment) const;
    bool Has(const std::string& message) const { return Count(message) > 0; }
    void Clear();

    // Error record text of a failed internal check on `condition`.
    static std::string Assertion(const std::string& condition);

private:
    class Appender;
    std::shared_ptr<Appender> _appender;
    int _savedLevel;
};

} // namespace tpn_test
