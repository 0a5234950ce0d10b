#include "config/StartupErrors.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

namespace {

// Enough for every distinct error of a start; a start-up scan that retries
// for hours repeats the same few texts.
constexpr size_t kMaxTexts = 32;

// Whether the root logger writes to standard error already (no folder for
// the log file, or a properties file that says so).
bool logGoesToStandardError()
{
    for (const log4cxx::AppenderPtr& appender : log4cxx::Logger::getRootLogger()->getAllAppenders()) {
        const auto console = std::dynamic_pointer_cast<log4cxx::ConsoleAppender>(appender);
        if (console && console->getTarget() == log4cxx::ConsoleAppender::getSystemErr())
            return true;
    }
    return false;
}

} // namespace

class StartupErrors::Appender : public log4cxx::AppenderSkeleton {
public:
    Appender() { setThreshold(log4cxx::Level::getError()); }

    void close() override {}
    bool requiresLayout() const override { return false; }

    std::deque<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _texts;
    }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        const std::string& text = event->getMessage();
        std::lock_guard<std::mutex> lock(_mutex);
        if (std::find(_texts.begin(), _texts.end(), text) != _texts.end())
            return;
        if (_texts.size() == kMaxTexts)
            _texts.pop_front();
        _texts.push_back(text);
    }

private:
    mutable std::mutex _mutex;
    std::deque<std::string> _texts;
};

StartupErrors::StartupErrors() : _appender(std::make_shared<Appender>())
{
    log4cxx::Logger::getRootLogger()->addAppender(_appender);
}

StartupErrors::~StartupErrors()
{
    Stop();
}

void StartupErrors::Stop()
{
    log4cxx::Logger::getRootLogger()->removeAppender(_appender);
}

void StartupErrors::WriteToStandardError() const
{
    if (logGoesToStandardError())
        return;
    for (const std::string& text : _appender->Texts())
        std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}
