/*
 * Checks that HostLogText passes level, file, line and message to the log as given, with %
 * sequences and UTF-8 left untouched instead of treated as a format.
 */
#include "host/HostLog.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

TEST(HostLogTest, PassesTheTextUnformatted) {
    tpn_test::LogCapture log;
    HostLogText(2, "ui/Window.cpp", 17, "100% <Zoë> %s %S");
    const auto records = log.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(2, records[0].level);
    EXPECT_EQ("100% <Zoë> %s %S", records[0].message);
    EXPECT_EQ("ui/Window.cpp", records[0].file);
    EXPECT_EQ(17, records[0].line);
}

}  // namespace
