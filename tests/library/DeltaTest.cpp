/*
 * Tests how FileDatabase builds a delta between revisions: which revisions a window covers under
 * the addition limit given to Open, what ProvideDelta logs and encodes, how retired files and
 * playlist rows are listed, and how a request past the current revision is answered. DeltaTest
 * builds revisions by scanning a growing file list with AddRevision; the first call closes
 * revision 2. Deltas are read either through ReadDeltaFromDatabase into an XFileSetDelta or
 * through ProvideDelta into an XmlBuffer whose data the test parses and then frees with delete[].
 */
#include <cstring>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class DeltaTest : public LibraryTest {
protected:
    // Scans the files of all earlier calls plus count new ones, so each call
    // closes one revision of count additions (count below the limit).
    void AddRevision(FileDatabase& database, int count)
    {
        // The prefix carries the revision count, so each call's files are new; the whole list is
        // scanned again, so earlier files stay unchanged.
        const std::vector<FoundFile> more = manyFiles("r" + std::to_string(++_revisions) + "_", count);
        _files.insert(_files.end(), more.begin(), more.end());
        ASSERT_TRUE(Scan(database, 1, _files));
    }

    static std::unique_ptr<XFileSetDelta> Parse(const XmlBuffer& buffer)
    {
        // Gives null when the parse fails; the EXPECT records the failure and the caller's ASSERT
        // stops there.
        XFileSetDelta* parsed = nullptr;
        EXPECT_TRUE(TpnXml::ParseFromBuffer(buffer.data, buffer.size, &parsed));
        return std::unique_ptr<XFileSetDelta>(parsed);
    }

    // An empty list in a delta is left null, so a null list counts as 0.
    static size_t Count(const std::vector<XFile>* list) { return list ? list->size() : 0; }
    static size_t Count(const std::vector<unsigned int>* list) { return list ? list->size() : 0; }

    std::vector<FoundFile> _files;
    int _revisions = 0;
};

TEST_F(DeltaTest, WindowCoversRevisionsWhileTheirAdditionsFit)
{
    // Revisions 2, 3 and 4 add 200, 50 and 100 files under a limit of 256.
    auto database = Open(256);
    AddRevision(*database, 200);
    AddRevision(*database, 50);
    AddRevision(*database, 100);
    ASSERT_EQ(database->GetCurrentRevision(), 4u);

    struct Case {
        unsigned int from;
        unsigned int to;
        bool hasMore;
        size_t added;
    };
    // From 0, revisions 2 and 3 add 250; adding revision 4 would make 350, above 256, so the
    // window ends at 3 with more to come.
    const Case cases[] = {
        {0, 3, true, 250}, // 2 and 3 fit in 256 together; 4 would not
        {1, 3, true, 250},
        {2, 4, false, 150}, // 3 and 4 make 150
        {3, 4, false, 100},
        {4, 4, false, 0},
    };
    for (const Case& c : cases) {
        XFileSetDelta delta;
        database->ReadDeltaFromDatabase(c.from, delta);
        EXPECT_EQ(delta.fromRevision, c.from);
        EXPECT_EQ(delta.toRevision, c.to) << c.from;
        EXPECT_EQ(delta.hasMoreDelta, c.hasMore) << c.from;
        EXPECT_EQ(Count(delta.addedFiles), c.added) << c.from;
        EXPECT_EQ(delta.deletedFileIds, nullptr) << "an empty list stays absent";
        // Every delta, empty or not, carries the server's names and the database signature.
        EXPECT_EQ(delta.server.screenName, "Anna");
        EXPECT_EQ(delta.server.location, "Home");
        EXPECT_EQ(delta.databaseSignature, database->GetDatabaseSignature());
    }
}

TEST_F(DeltaTest, CurrentRevisionGivesAnEmptyDeltaWithoutTheProvidingLine)
{
    auto database = Open(256);
    AddRevision(*database, 10);
    LogCapture capture;
    XmlBuffer buffer;
    buffer.isText = true;
    // No key and isText give plain XML that Parse can read. From the current revision 2 the delta
    // is empty and no "Providing DELTA" line is logged.
    ASSERT_TRUE(database->ProvideDelta(nullptr, buffer, 2));
    auto delta = Parse(buffer);
    delete[] buffer.data;
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->fromRevision, 2u);
    EXPECT_EQ(delta->toRevision, 2u);
    EXPECT_FALSE(delta->hasMoreDelta);
    EXPECT_EQ(delta->addedFiles, nullptr);
    EXPECT_EQ(capture.CountContaining("Providing DELTA"), 0u);

    // The buffer is reset before reuse because its data was already freed.
    buffer = XmlBuffer();
    buffer.isText = true;
    ASSERT_TRUE(database->ProvideDelta(nullptr, buffer, 1));
    delete[] buffer.data;
    EXPECT_TRUE(capture.Has("Providing DELTA from 1 to 2 with 10 additions and 0 deletions"));
}

TEST_F(DeltaTest, SingleRevisionAboveTheLimitIsSentWhole)
{
    {
        // Written under a limit of 1000, so revision 2 holds 900 additions; the block closes this
        // database before it is opened again with 256.
        auto database = Open(1000);
        AddRevision(*database, 900);
        AddRevision(*database, 10);
    }
    auto database = Open(256);
    XFileSetDelta delta;
    // Revision 2 alone is over 256 but is still sent whole, and revision 3 is left for the next
    // delta.
    database->ReadDeltaFromDatabase(1, delta);
    EXPECT_EQ(delta.toRevision, 2u);
    EXPECT_TRUE(delta.hasMoreDelta);
    EXPECT_EQ(Count(delta.addedFiles), 900u);
}

TEST_F(DeltaTest, RetiredRowIsListedOnlyToThoseWhoHadIt)
{
    auto database = Open(256);
    AddRevision(*database, 5);                    // revision 2
    const std::vector<FoundFile> base = _files;
    _files.push_back({"late.mp3"});
    ASSERT_TRUE(Scan(*database, 1, _files));      // revision 3 adds late.mp3
    const int64_t lateId = Query("select Id from XFILES where FileHandle = 'late.mp3'");
    AddRevision(*database, 3);                    // revision 4
    // late.mp3 sits right after the base files, so erasing at base.size() removes it and the scan
    // retires it.
    _files.erase(_files.begin() + static_cast<long>(base.size()));
    ASSERT_TRUE(Scan(*database, 1, _files));      // revision 5 retires it
    ASSERT_EQ(database->GetCurrentRevision(), 5u);
    ASSERT_EQ(Query("select RevisionDeleted from XFILES where FileHandle = 'late.mp3'"), 5);

    XFileSetDelta fromFour;
    // A reader at revision 4 had the file, so its id is listed as deleted.
    database->ReadDeltaFromDatabase(4, fromFour);
    ASSERT_EQ(Count(fromFour.deletedFileIds), 1u);
    EXPECT_EQ((*fromFour.deletedFileIds)[0], static_cast<unsigned int>(lateId));

    XFileSetDelta fromTwo;
    // From 2 the window takes revisions 3 to 5, 4 additions in all; late.mp3 is added and retired
    // inside it, so it is neither added nor deleted, leaving the 3 files of revision 4.
    database->ReadDeltaFromDatabase(2, fromTwo);
    EXPECT_EQ(fromTwo.toRevision, 5u);
    EXPECT_EQ(fromTwo.deletedFileIds, nullptr) << "born and retired inside the window";
    for (const XFile& file : *fromTwo.addedFiles)
        EXPECT_NE(file.id, static_cast<unsigned int>(lateId));
    EXPECT_EQ(Count(fromTwo.addedFiles), 3u);
}

TEST_F(DeltaTest, RequestAboveTheCurrentRevisionIsAnsweredFromZero)
{
    auto database = Open(256);
    AddRevision(*database, 10);
    // A fixed key, so ProvideDelta compresses and encrypts the delta.
    unsigned char key[TpnXml::kSessionKeySize];
    for (int i = 0; i < TpnXml::kSessionKeySize; ++i)
        key[i] = static_cast<unsigned char>(i * 7 + 1);
    for (unsigned int from : {3u, 4294967295u}) {
        LogCapture capture;
        XmlBuffer buffer; // compressed, then encrypted: as a buddy receives it
        ASSERT_TRUE(database->ProvideDelta(key, buffer, from));
        XFileSetDelta* parsed = nullptr;
        ASSERT_TRUE(TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size, key, &parsed));
        delete[] buffer.data;
        std::unique_ptr<XFileSetDelta> delta(parsed);
        EXPECT_EQ(delta->fromRevision, 0u);
        EXPECT_EQ(delta->toRevision, 2u);
        EXPECT_EQ(Count(delta->addedFiles), 10u);
        // The log shows the revision as an int, so 4294967295 appears as -1, while 3 appears as 3.
        EXPECT_TRUE(capture.Has("Unexpected delta from revision " + std::to_string(static_cast<int>(from)) +
                                " requested (current revision is 2)"));
    }
}

TEST_F(DeltaTest, PlaylistRowsTravelWithTheirRevisions)
{
    auto database = Open(256);
    AddRevision(*database, 3); // files 1..3, revision 2
    // Playlist rows as the importer writes them: a list and two entries in
    // revision 3; then revision 4 retires one entry.
    Execute("insert into LISTS (Id, Name, RevisionAdded) values (1, 'Mix', 3);"
            "insert into LISTITEMS (Id, ListId, XFileId, RevisionAdded) values (1, 1, 2, 3), (2, 1, 3, 3);"
            "insert into REVISIONS values (3, 0, 0, 1, 0, 2, 0, 0);"
            "update LISTITEMS set RevisionDeleted = 4 where Id = 1;"
            "insert into REVISIONS values (4, 0, 0, 0, 0, 0, 1, 0);");
    // The database is closed and opened again after the raw inserts, so the new REVISIONS rows are
    // read and the current revision becomes 4.
    database.reset();
    database = Open(256);
    ASSERT_EQ(database->GetCurrentRevision(), 4u);
    LogCapture capture;
    XFileSetDelta delta;
    // From 2 the window is revisions 3 and 4: item 1 is added in 3 and retired in 4, so it is left
    // out and nothing is deleted; only item 2 is listed.
    database->ReadDeltaFromDatabase(2, delta);
    ASSERT_NE(delta.addedPlaylists, nullptr);
    EXPECT_EQ((*delta.addedPlaylists)[0].name, "Mix");
    ASSERT_NE(delta.addedPlaylistItems, nullptr);
    ASSERT_EQ(delta.addedPlaylistItems->size(), 1u);
    EXPECT_EQ((*delta.addedPlaylistItems)[0].id, 2u);
    EXPECT_EQ((*delta.addedPlaylistItems)[0].playlistId, 1u);
    EXPECT_EQ((*delta.addedPlaylistItems)[0].fileId, 3u);
    EXPECT_EQ(delta.deletedPlaylistItemIds, nullptr);
    EXPECT_TRUE(capture.Has("FileDatabase::ReadDeltaFromDatabase(): 1 added playlist - 0 deleted playlist - 1 added "
                            "plitem - 0 deleted plitem"));
    XFileSetDelta later;
    // From 3 only revision 4 is covered; the reader already had item 1, so it is listed as
    // deleted.
    database->ReadDeltaFromDatabase(3, later);
    ASSERT_NE(later.deletedPlaylistItemIds, nullptr);
    EXPECT_EQ((*later.deletedPlaylistItemIds)[0], 1u);
}

} // namespace
} // namespace library_test
