/*
 * Checks filestat, which takes a UTF-16 path and fills a stat buffer. It succeeds on a temporary
 * file and returns -1 with a log line for null arguments. For a missing file it logs an
 * error-level line naming errno and the path converted to UTF-8.
 */
#include "foundation/TpnPort.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

TEST(TpnPort, FilestatFillsTheBuffer)
{
    char name[] = "/tmp/tpn-filestat-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    close(fd);
    const std::string path(name);
    const std::u16string path16(path.begin(), path.end()); // the template name is ASCII

    LogCapture capture;
    struct stat buffer {};
    // Returns 0 without logging, and st_size matches the 5 bytes written.
    EXPECT_EQ(filestat(&buffer, path16.c_str()), 0);
    EXPECT_EQ(buffer.st_size, 5);
    EXPECT_TRUE(capture.Records().empty());
    unlink(name);
}

TEST(TpnPort, FilestatReportsMissingArgumentsAndFailures)
{
    LogCapture capture;
    struct stat buffer {};
    EXPECT_EQ(filestat(&buffer, nullptr), -1);
    EXPECT_EQ(filestat(nullptr, u"/"), -1);
    // Each null argument is reported once.
    EXPECT_EQ(capture.Count("Invalid arguments calling filestat"), 2u);

    // Cleared so that only the stat failure's line is compared.
    capture.Clear();
    EXPECT_EQ(filestat(&buffer, u"/nonexistent-tpn/\u00E9t\u00E9.mp3"), -1);
    EXPECT_EQ(capture.Messages(),
              std::vector<std::string>{"errno 2 calling stat() on file /nonexistent-tpn/\xC3\xA9t\xC3\xA9.mp3"});
    // The failure is logged at level 3.
    EXPECT_EQ(capture.Records()[0].level, 3);
}
