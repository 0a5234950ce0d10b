/*
 * Tests StartupErrors, which collects the texts logged at error level after it is constructed and
 * writes them out on WriteToStandardError. standardErrorOf points descriptor 2 at a temporary file
 * while the work runs and returns what landed there. The tests check that each text is written
 * once in the order it was first logged, that warnings are left out, that nothing logged after
 * Stop is collected, that only the latest 32 texts are kept, and that nothing is written while a
 * console appender already logs to standard error.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include "ConfigTestHome.h"
#include "config/StartupErrors.h"
#include "foundation/TpnLog.h"
#include "support/TemporaryFolder.h"

namespace {

// What `work` writes to standard error.
std::string standardErrorOf(const std::function<void()>& work)
{
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("stderr");
    // Flushing before the redirect keeps earlier buffered output out of the file; the flush after
    // the work makes its output land before descriptor 2 is restored.
    std::fflush(stderr);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return config_test::ReadFile(path);
}

TEST(StartupErrors, RepeatsEachErrorTextOnceInTheOrderFirstLoggedUntilStopped)
{
    StartupErrors errors;
    TPN_LOG(TPN_ERROR, "first");
    TPN_LOG(TPN_WARNING, "only a warning");
    TPN_LOG(TPN_ERROR, "second %d", 2);
    TPN_LOG(TPN_ERROR, "first");
    EXPECT_EQ("first\nsecond 2\n", standardErrorOf([&] { errors.WriteToStandardError(); }));
    errors.Stop();
    TPN_LOG(TPN_ERROR, "after the start");
    // The text logged after Stop is not collected, and writing again repeats the same two texts,
    // so writing does not clear them.
    EXPECT_EQ("first\nsecond 2\n", standardErrorOf([&] { errors.WriteToStandardError(); }));
}

TEST(StartupErrors, KeepsTheLatestThirtyTwoTexts)
{
    StartupErrors errors;
    std::string expected;
    // Forty errors are logged and the oldest eight are dropped, leaving "error 8" to "error 39".
    for (int i = 0; i < 40; ++i) {
        TPN_LOG(TPN_ERROR, "error %d", i);
        if (i >= 8)
            expected += "error " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(expected, standardErrorOf([&] { errors.WriteToStandardError(); }));
}

TEST(StartupErrors, WritesNothingWhereTheLogGoesToStandardErrorAlready)
{
    StartupErrors errors;
    // The appender is added inside the redirect so that its output lands in the file; "told once"
    // appearing a single time shows that WriteToStandardError added nothing.
    auto console = std::make_shared<log4cxx::ConsoleAppender>(std::make_shared<log4cxx::PatternLayout>("%m%n"),
                                                              log4cxx::ConsoleAppender::getSystemErr());
    const std::string written = standardErrorOf([&] {
        log4cxx::Logger::getRootLogger()->addAppender(console);
        TPN_LOG(TPN_ERROR, "told once");
        errors.WriteToStandardError();
        log4cxx::Logger::getRootLogger()->removeAppender(console);
    });
    EXPECT_EQ("told once\n", written);
}

} // namespace
