/*
 * Checks the logging entry points through LogCapture, where each record keeps its level, formatted
 * text, source file and line. Only levels 0 to 3 are logged. tpn_set_log_level moves the
 * threshold, tpn_port_log_message drops debug messages, and long text is cut. TPN_ASSERT logs its
 * condition at error level and lets execution carry on.
 */
#include "foundation/TpnLog.h"

#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

TEST(TpnLog, RecordsCarryLevelTextFileAndLine)
{
    LogCapture capture;
    // Level numbers are recorded as given, and printf-style arguments are formatted before
    // recording.
    tpn_log_message(0, "peer/Some.cpp", 12, "debug %d", 1);
    tpn_log_message(1, "peer/Some.cpp", 13, "info %s", "x");
    tpn_log_message(2, "peer/Some.cpp", 14, "warn");
    tpn_log_message(3, "peer/Some.cpp", 15, "error %u", 7u);
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 4u);
    const char* texts[] = {"debug 1", "info x", "warn", "error 7"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].level, i);
        EXPECT_EQ(records[i].message, texts[i]);
        EXPECT_EQ(records[i].file, "peer/Some.cpp");
        EXPECT_EQ(records[i].line, 12 + i);
    }
}

TEST(TpnLog, LevelsOutsideTheTableAndEmptyTextsLogNothing)
{
    LogCapture capture;
    tpn_log_message(4, __FILE__, __LINE__, "four");
    tpn_log_message(-1, __FILE__, __LINE__, "minus one");
    // Text that formats to nothing is dropped, the same as an out-of-range level.
    tpn_log_message(3, __FILE__, __LINE__, "%s", "");
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnLog, PortEntryDropsDebugOnly)
{
    LogCapture capture;
    tpn_port_log_message(0, __FILE__, __LINE__, "port debug");
    tpn_port_log_message(1, __FILE__, __LINE__, "port info");
    tpn_port_log_message(3, __FILE__, __LINE__, "port error");
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"port info", "port error"}));
}

TEST(TpnLog, ThresholdFollowsSetLogLevelAndIgnoresUnknownNumbers)
{
    LogCapture capture;
    // With the threshold at 2, debug and info messages are dropped.
    tpn_set_log_level(2);
    tpn_set_log_level(7); // unknown: threshold stays WARN
    TPN_LOG(TPN_DEBUG, "d");
    TPN_LOG(TPN_INFO, "i");
    TPN_LOG(TPN_WARNING, "w");
    TPN_LOG(TPN_ERROR, "e");
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"w", "e"}));
}

TEST(TpnLog, LongTextIsCutToTheBufferNotOverflowed)
{
    LogCapture capture;
    std::string longText(20000, 'x');
    TPN_LOG(TPN_INFO, "%s", longText.c_str());
    auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Of 20000 characters, 8191 arrive; the rest is cut rather than written past the buffer.
    EXPECT_EQ(messages[0], std::string(8191, 'x'));
}

TEST(TpnLog, FailedAssertionLogsConditionTextAndGoesOn)
{
    LogCapture capture;
    int threads = 0;
    bool wentOn = false;
    // Logs the condition's source text at error level without stopping; the passing assert below
    // logs nothing.
    TPN_ASSERT(threads > 0);
    wentOn = true;
    TPN_ASSERT(wentOn);
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, TPN_ERROR);
    EXPECT_EQ(records[0].message, "Assertion failure <threads > 0>");
    EXPECT_TRUE(wentOn);
}

TEST(TpnLog, SourcePathsAreRelativeToTheProject)
{
    LogCapture capture;
    TPN_LOG(TPN_INFO, "where");
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    // The recorded file is the path from the project root, not an absolute path.
    EXPECT_EQ(records[0].file, "tests/foundation/TpnLogTest.cpp");
}

TEST(TpnLog, BytesFromAbove0x7FArriveUnchanged)
{
    LogCapture capture;
    // Bytes are passed through untouched, whether or not they are valid UTF-8.
    TPN_LOG(TPN_INFO, "file %s", "Bj\xC3\xB6rk \xF0\x9F\x8E\xB5 raw \xFF");
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"file Bj\xC3\xB6rk \xF0\x9F\x8E\xB5 raw \xFF"});
}
