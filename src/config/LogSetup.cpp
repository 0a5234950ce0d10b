/*
 * Sets up log4cxx in one of three ways: from a properties file, or by giving the root logger
 * either a rolling file appender or a standard-error console appender. Both appenders share one
 * pattern layout and go through attachToRootLogger. TraceLevelFromText turns a preference text
 * into a level number.
 */
#include "config/LogSetup.h"

#include <cctype>
#include <vector>
#include <sys/stat.h>

#include <log4cxx/consoleappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>
#include <log4cxx/spi/loggerrepository.h>

namespace {

constexpr const char* kLogPattern = "%d{yyyy-MM-dd HH:mm:ss,SSS Z} %p TId %t %m [%F:%L]%n";

bool startsWithIgnoringCase(const TpnUtf16String& text, const char* prefix)
{
    const char16_t* units = text.c_str();
    // Each unit is uppercased and compared with the prefix, so the prefix must be uppercase. A
    // unit above 0x7f, or a text shorter than the prefix, fails the match. For example, "debug"
    // matches "DEB", but "De" does not.
    for (int i = 0; prefix[i]; ++i) {
        if (i >= text.UnitCount() || units[i] > 0x7f ||
            std::toupper(static_cast<unsigned char>(units[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// Activates the appender and makes it the root logger's.
void attachToRootLogger(const std::shared_ptr<log4cxx::WriterAppender>& appender, log4cxx::helpers::Pool& pool)
{
    // The records are UTF-8 already; the default encoder would follow the
    // C library's locale and turn every non-ASCII byte into '?'.
    appender->setEncoding("UTF-8");
    // The encoding set above takes effect through activateOptions, so it must be set before this
    // call.
    appender->activateOptions(pool);
    log4cxx::Logger::getRootLogger()->addAppender(appender);
    log4cxx::LogManager::getLoggerRepository()->setConfigured(true);
}

} // namespace

int TraceLevelFromText(const TpnUtf16String& text, int level)
{
    static constexpr struct {
        const char* prefix;
        int level;
    } kLevels[] = {{"ERR", 3}, {"WAR", 2}, {"INF", 1}, {"DEB", 0}};
    // The first matching prefix wins. For example, "Warnings" gives 2, and an empty text returns
    // level unchanged.
    for (const auto& entry : kLevels) {
        if (startsWithIgnoringCase(text, entry.prefix))
            return entry.level;
    }
    return level;
}

bool ConfigureLoggingFromFile(const std::string& propertiesFile, const std::function<void()>& beforeConfiguring)
{
    struct stat status {};
    // Only the file's existence is checked. When it is missing, beforeConfiguring does not run.
    if (::stat(propertiesFile.c_str(), &status) != 0)
        return false;
    beforeConfiguring();
    log4cxx::PropertyConfigurator::configure(log4cxx::File(propertiesFile));
    return true;
}

log4cxx::AppenderPtr AddRollingLogFile(const std::string& logFile, const std::string& filePattern,
                                       size_t maxFileSize)
{
    using namespace log4cxx;
    helpers::Pool pool;
    // log4cxx 1.0 frees this policy's private data with the size of a smaller
    // type (AddressSanitizer stops the program at exit over it): the policy
    // is kept until the process ends and never freed.
    static std::vector<rolling::FixedWindowRollingPolicyPtr>* const keptPolicies =
        new std::vector<rolling::FixedWindowRollingPolicyPtr>();
    auto policy = std::make_shared<rolling::FixedWindowRollingPolicy>();
    keptPolicies->push_back(policy);
    // Indexes 1 to 2 keep at most two rolled-over files besides logFile.
    policy->setMinIndex(1);
    policy->setMaxIndex(2);
    policy->setFileNamePattern(filePattern);
    policy->activateOptions(pool);

    auto trigger = std::make_shared<rolling::SizeBasedTriggeringPolicy>();
    // By default this is kMaxLogFileSize, 5242880 bytes, which is 5 MiB.
    trigger->setMaxFileSize(maxFileSize);

    auto appender = std::make_shared<rolling::RollingFileAppender>();
    appender->setLayout(std::make_shared<PatternLayout>(kLogPattern));
    appender->setFile(logFile);
    appender->setAppend(true);
    appender->setRollingPolicy(policy);
    appender->setTriggeringPolicy(trigger);
    attachToRootLogger(appender, pool);
    return appender;
}

void AddStandardErrorLog()
{
    using namespace log4cxx;
    helpers::Pool pool;
    // Uses the same pattern as the log file, so records look alike in both places.
    attachToRootLogger(std::make_shared<ConsoleAppender>(std::make_shared<PatternLayout>(kLogPattern),
                                                         ConsoleAppender::getSystemErr()),
                       pool);
}
