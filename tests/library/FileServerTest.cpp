/*
 * Checks how FileServer starts against its database folder. An empty folder path ends the process
 * with exit code 255. A folder that is really a regular file makes Startup fail after
 * initialization has logged its start. On a working folder a second Initialize still returns true
 * without opening the database again, and the fresh database is at revision 1.
 */
#include <fstream>

#include <gmock/gmock.h>

#include "LibraryFixture.h"
#include "library/FileServer.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class FileServerTest : public LibraryTest {};

TEST_F(FileServerTest, EmptyDatabaseFolderEndsTheProgram)
{
    // The empty message pattern matches any output, so only the exit code is checked.
    EXPECT_EXIT(FileServer(30, kServerPeer, TpnFilePath(), 256), ::testing::ExitedWithCode(255), "");
}

TEST_F(FileServerTest, DatabaseThatCannotBeOpenedFailsTheStart)
{
    // The folder is a regular file: no database can be made inside it.
    std::ofstream(_databaseFolder + "/blocked") << "x";
    FileServer server(30, kServerPeer, TpnFilePath::FromNative(_databaseFolder + "/blocked"), 256);
    // The capture starts after construction, so only the lines logged by Startup are counted.
    LogCapture capture;
    EXPECT_FALSE(server.Startup());
    EXPECT_FALSE(server.IsInitialized());
    EXPECT_EQ(capture.Count("FileServer::Initialize() starts"), 1u);
    EXPECT_EQ(capture.Count("FileServer::Initialize() done"), 0u);
}

TEST_F(FileServerTest, InitializeOpensTheDatabaseOnce)
{
    FileServer server(30, kServerPeer, TpnFilePath::FromNative(_databaseFolder), 256);
    LogCapture capture;
    ASSERT_TRUE(server.Initialize());
    EXPECT_TRUE(server.Initialize());
    EXPECT_EQ(capture.Count("FileServer::Initialize() done"), 1u);
    EXPECT_EQ(server.Database().GetCurrentRevision(), 1u);
}

} // namespace
} // namespace library_test
