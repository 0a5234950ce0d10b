/*
 * Captures log4cxx events by attaching a private appender to the root logger for as long as a
 * LogCapture lives. The appender stores each event as a LogRecord under a mutex. The query methods
 * take a copy of the records and search that copy, so they never hold the lock while comparing.
 */
#include "support/LogCapture.h"

#include <mutex>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

namespace tpn_test {

class LogCapture::Appender : public log4cxx::AppenderSkeleton {
public:
    void close() override {}
    bool requiresLayout() const override { return false; }

    std::vector<LogRecord> Records() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Returns a copy, so callers can iterate while other threads keep appending.
        return _records;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _records.clear();
    }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        const auto& location = event->getLocationInformation();
        LogRecord record{ToNumber(event->getLevel()), event->getMessage(), location.getFileName(),
                         location.getLineNumber()};
        std::lock_guard<std::mutex> lock(_mutex);
        _records.push_back(std::move(record));
    }

private:
    static int ToNumber(const log4cxx::LevelPtr& level)
    {
        // Levels are mapped by thresholds, so anything at or above ERROR, FATAL included, becomes
        // 3, and anything below INFO, such as TRACE, becomes 0.
        if (level->isGreaterOrEqual(log4cxx::Level::getError()))
            return 3;
        if (level->isGreaterOrEqual(log4cxx::Level::getWarn()))
            return 2;
        if (level->isGreaterOrEqual(log4cxx::Level::getInfo()))
            return 1;
        return 0;
    }

    mutable std::mutex _mutex;
    std::vector<LogRecord> _records;
};

LogCapture::LogCapture() : _appender(std::make_shared<Appender>()), _savedLevel(-1)
{
    auto root = log4cxx::Logger::getRootLogger();
    auto level = root->getLevel();
    // -1 records that the root logger had no level of its own set.
    _savedLevel = level ? level->toInt() : -1;
    root->setLevel(log4cxx::Level::getDebug());
    root->addAppender(_appender);
}

LogCapture::~LogCapture()
{
    auto root = log4cxx::Logger::getRootLogger();
    root->removeAppender(_appender);
    // With no saved level, the root logger is left at DEBUG.
    root->setLevel(_savedLevel < 0 ? log4cxx::Level::getDebug() : log4cxx::Level::toLevel(_savedLevel));
}

std::vector<LogRecord> LogCapture::Records() const { return _appender->Records(); }

std::vector<std::string> LogCapture::Messages() const
{
    std::vector<std::string> messages;
    for (const auto& record : Records())
        messages.push_back(record.message);
    return messages;
}

size_t LogCapture::Count(const std::string& message) const
{
    size_t n = 0;
    for (const auto& record : Records())
        n += record.message == message;
    return n;
}

size_t LogCapture::CountContaining(const std::string& fragment) const
{
    size_t n = 0;
    for (const auto& record : Records())
        n += record.message.find(fragment) != std::string::npos;
    return n;
}

void LogCapture::Clear() { _appender->Clear(); }

std::string LogCapture::Assertion(const std::string& condition)
{
    // Built to match Count exactly: Assertion("x > 0") gives "Assertion failure <x > 0>".
    return "Assertion failure <" + condition + ">";
}

} // namespace tpn_test
