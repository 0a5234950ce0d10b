/*
 * Runs the user-preference store and the database connection pool from several threads at once and
 * checks that their results still add up.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "persistence/Database.h"
#include "persistence/DatabaseHandle.h"
#include "persistence/UserPreferences.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

TEST(UserPreferencesThreads, OperationsOfManyThreadsDoNotInterleave)
{
    UserPreferences preferences(std::make_unique<MemoryPreferenceStore>(), nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&preferences, t] {
            // Each thread uses a name of its own ("Value 0" to "Value 3"), so reading back
            // anything other than its last write means operations of different threads mixed.
            const std::u16string name = u"Value " + std::u16string(1, static_cast<char16_t>(u'0' + t));
            for (int i = 0; i < 200; ++i) {
                int read = -1;
                EXPECT_TRUE(preferences.SetIntValue(name.c_str(), i));
                EXPECT_TRUE(preferences.GetIntValue(name.c_str(), read));
                EXPECT_EQ(read, i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(DatabaseThreads, ThreadsBorrowConnectionsOfOnePool)
{
    tpn_test::TemporaryFolder folder;
    // Sets the logging library up on this thread before the workers log (busy statements).
    tpn_test::LogCapture capture;
    Database database(TpnFilePath::FromNative(folder.File("threads.db")));
    {
        DatabaseHandle handle(&database);
        ASSERT_TRUE(handle.Execute("create table ITEMS ( Id integer primary key, Thread integer )"));
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counts need no lock; they are read after every
    // join.
    std::vector<int> inserted(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&database, &inserted, t] {
            for (int i = 0; i < 25; ++i) {
                // A new handle per insert makes the threads borrow and return pool connections all
                // the time.
                DatabaseHandle handle(&database);
                // No busy handler: a statement that meets another writer fails and is not counted.
                if (handle.Execute(("insert into ITEMS (Thread) values(" + std::to_string(t) + ")").c_str()))
                    ++inserted[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    DatabaseHandle handle(&database);
    int total = 0;
    for (int count : inserted)
        total += count;
    // Inserts that failed on a busy database are not counted, so the table must hold exactly the
    // sum of successful ones.
    EXPECT_EQ(handle.QueryInt("select count(*) from ITEMS"), total);
}
