// The log file: levels from the "Trace Level" words, rolling over to two
// numbered files, and UTF-8 text written as it is.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <sys/stat.h>

#include <log4cxx/logger.h>

#include "ConfigTestHome.h"
#include "config/LogSetup.h"
#include "foundation/TpnLog.h"

namespace {

TEST(TraceLevel, FirstThreeLettersInAnyCase)
{
    const struct {
        const char16_t* text;
        int level;
    } cases[] = {{u"warning", 2}, {u"Debug", 0}, {u"verbose", 1}, {u"ERRORS", 3}, {u"inf", 1},
                 {u"WaR", 2},     {u"de", 1},    {u"", 1},        {u"d\u00e9bug", 1}};
    for (const auto& test : cases)
        EXPECT_EQ(test.level, TraceLevelFromText(TpnUtf16String(test.text), 1))
            << TpnUtf8String(TpnUtf16String(test.text)).c_str();
    EXPECT_EQ(3, TraceLevelFromText(TpnUtf16String(u"unknown"), 3));
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Adds the rolling file for one test and takes it off the root logger again.
class RollingLogFile : public testing::Test {
protected:
    void Open(size_t maxFileSize)
    {
        _appender = AddRollingLogFile(_folder.File("Peer.log"), _folder.File("Peer.%i.log"), maxFileSize);
    }
    ~RollingLogFile() override
    {
        if (_appender)
            log4cxx::Logger::getRootLogger()->removeAppender(_appender);
        tpn_set_log_level(TPN_INFO);
    }

    tpn_test::TemporaryFolder _folder;
    log4cxx::AppenderPtr _appender;
};

TEST_F(RollingLogFile, KeepsTheFileAndTwoNumberedOnes)
{
    Open(2000);
    tpn_set_log_level(TPN_DEBUG);
    for (int i = 0; i < 200; ++i)
        TPN_LOG(TPN_INFO, "record %d of the rolling test", i);
    EXPECT_TRUE(Exists(_folder.File("Peer.log")));
    EXPECT_TRUE(Exists(_folder.File("Peer.1.log")));
    EXPECT_TRUE(Exists(_folder.File("Peer.2.log")));
    EXPECT_FALSE(Exists(_folder.File("Peer.3.log")));
    const std::string newest = config_test::ReadFile(_folder.File("Peer.log"));
    EXPECT_NE(std::string::npos, newest.find("record 199 of the rolling test"));
    EXPECT_LE(newest.size(), 2200u);
}

TEST_F(RollingLogFile, WritesThePatternAndUtf8AsItIs)
{
    // The C library's locale stays "C", as in a program that never sets one.
    ASSERT_STREQ("C", std::setlocale(LC_ALL, nullptr));
    Open(kMaxLogFileSize);
    TPN_LOG(TPN_WARNING, "Config file %s not found", "/tmp/J\xc3\xbcrgen \xe6\x97\xa5/config.xml");
    const std::string text = config_test::ReadFile(_folder.File("Peer.log"));
    EXPECT_NE(std::string::npos,
              text.find(" WARN TId "))
        << text;
    EXPECT_NE(std::string::npos, text.find("Config file /tmp/J\xc3\xbcrgen \xe6\x97\xa5/config.xml not found "
                                           "[tests/config/LogSetupTest.cpp:"))
        << text;
    EXPECT_EQ('\n', text.back());
}

} // namespace
