#include "host/HostLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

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

TEST(HostLogTest, LogFileReceivesTheRecords) {
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("desktop.log");
    ASSERT_TRUE(HostStartLogFile(path.c_str()));
    HostLogText(3, "ui/Main.cpp", 5, "written to the file");
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("ERROR TId")) << text.str();
    EXPECT_NE(std::string::npos, text.str().find("written to the file [ui/Main.cpp:5]")) << text.str();

    // A folder that cannot be made: its parent is a file.
    std::ofstream(folder.File("plain-file")) << "x";
    EXPECT_FALSE(HostStartLogFile(folder.File("plain-file/x.log").c_str()));
}

}  // namespace
