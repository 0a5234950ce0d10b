/*
 * Exercises the client cache of buddies' libraries against a real SQLite file: the buddy list
 * (PEERS), each buddy's files, revisions, playlists and entries (XFILES, REVISIONS, LISTS,
 * LISTITEMS), and the maintenance pass that asks buddies for deltas and forgets stale ones. Every
 * test builds a cache through the fixture's Open or Make and drives it with reported buddy lists
 * and deltas. It then checks the stored rows with raw SQL (Query, IsNull, Execute), the events
 * taken with PopEvents, the requests seen by _requester and the calls recorded by the content
 * cache _content. Time comes from _clock, so dates, online windows and check intervals are set
 * exactly rather than waited for. LogCapture shows which failure path a call took when the rows
 * alone cannot tell.
 */
#include <arpa/inet.h>

#include <chrono>
#include <filesystem>

#include <sqlite3.h>

#include "ClientCacheFixture.h"
#include "library/XFileRow.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace engine_test {
namespace {

// The buddy used by most tests; the report of "BOB"/"office" later matches this same row.
const Peer kBob("Bob", "Office");
// Library signature advertised and sent in deltas; tests add 1 or 5 to it to stand for a different
// library.
constexpr int kSignature = 4711;

// ---- The file ----

TEST_F(ClientCacheTest, NewFileHasTheTablesAndKeepsRowsFromRunToRun)
{
    {
        // The inner scope destroys the cache before the raw queries below, so the file is read as
        // a later run would find it.
        auto cache = Open();
        AddBuddy(*cache, kBob, kSignature, 2, {Song(1, "One")});
    }
    // All five named indexes must exist after the first run; the count is matched against the
    // list, so a missing or renamed index drops it below 5.
    EXPECT_EQ(Query("select count(*) from sqlite_master where type = 'index' and name in "
                    "('XFILES_PEERID_REMOTEID_INDEX', 'PEERS_NAME_LOCATION_INDEX', "
                    "'XFILES_PEERID_REVISIONADDED_REVISIONDELETED_INDEX', 'LISTITEMS_PEERID_REMOTEID', "
                    "'LISTITEMS_PEERID_LISTREMOTEID')"),
              5);
    // Opening the same file a second time must find the old rows rather than build a new file.
    auto cache = Open();
    EXPECT_FALSE(cache->WasCreated());
    EXPECT_EQ(cache->GetRevisionByPeerId(cache->GetPeerServerIdByName(kBob)), 2u);
    EXPECT_EQ(Query("select count(*) from XFILES"), 1);
}

// Deltas are written through one bound statement into a file kept in the
// write-ahead log; the rows are those the formatted insert writes, and a
// file of an earlier run in the rollback journal opens with its rows.
TEST_F(ClientCacheTest, StoredRowsAreThoseOfTheFormattedInsert)
{
    // The name carries both quote kinds, so a formatted insert that did not escape them would fail
    // or store a different name.
    XFile odd = Song(2, "It's \"quoted\"", FILETYPE_M4A, XFILE_TRANSCODING_EXPECTED);
    // 4000000000 and 3000000000 are above the largest signed 32-bit value, so they only read back
    // whole if stored as unsigned or 64-bit.
    odd.size = 4000000000u;
    odd.music.time = 3000000000u;
    odd.music.comment = "";
    odd.music.dataurl = "123";
    // Two songs and two plain files: one plain file has a folder path containing '&' and a flag
    // set, the other an empty path.
    const std::vector<XFile> files = {Song(1, "One"), odd, PlainFile(3, {"Music", "Rock & Roll"}, "Folder", true),
                                      PlainFile(4, {}, "", false)};
    {
        auto cache = Open();
        AddBuddy(*cache, kBob, kSignature, 2, files);
    }
    // The cache must have left the file in write-ahead-log mode.
    EXPECT_EQ(Query("select count(*) from pragma_journal_mode where journal_mode = 'wal'"), 1);
    // The same files are written a second time under the made-up PeerId 99 with the formatted
    // insert, so each cache row has a twin to compare against.
    for (const XFile& file : files)
        Execute(XFileInsertStatement("PeerId, RemoteId, RevisionAdded", "99, " + std::to_string(file.id) + ", 2",
                                     file));
    // Starts a self-join that pairs each cache row of peer 1 with its PeerId-99 twin by RemoteId;
    // column tests are appended below.
    std::string same = "select count(*) from XFILES a, XFILES b where a.PeerId = 1 and b.PeerId = 99 and "
                       "a.RemoteId = b.RemoteId";
    // A separate connection reads the column list, so the comparison covers every XFILES column
    // rather than a hand-kept list.
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &connection), SQLITE_OK);
    sqlite3_stmt* columns = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(connection, "select name from pragma_table_info('XFILES')", -1, &columns, nullptr),
              SQLITE_OK);
    int compared = 0;
    while (sqlite3_step(columns) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
        // Id is the local row key and PeerId differs by construction, so neither can match between
        // the twins.
        if (name == "Id" || name == "PeerId")
            continue;
        // "is" treats two NULLs as equal, and the typeof test also requires the same storage
        // class, so a number stored as text counts as a difference.
        same += " and a." + name + " is b." + name + " and typeof(a." + name + ") = typeof(b." + name + ")";
        ++compared;
    }
    sqlite3_finalize(columns);
    sqlite3_close(connection);
    // 38 compared columns means the table has 40; a column added to the table changes this count
    // and must be covered by both inserts.
    EXPECT_EQ(compared, 38);
    // All 4 pairs must agree on every compared column.
    EXPECT_EQ(Query(same), 4);

    // The file as an earlier run left it: rollback journal, rows written by hand.
    Execute("PRAGMA journal_mode=DELETE");
    // Only the cache's rows stay, as an earlier run would have written them in the rollback
    // journal.
    Execute("delete from XFILES where PeerId = 99");
    // Moves peer 1 to revision 3 by hand, so the read-back below goes through the stored value and
    // not a cached one.
    Execute("update PEERS set DatabaseRevision = 3");
    auto cache = Open();
    EXPECT_FALSE(cache->WasCreated());
    EXPECT_EQ(cache->GetRevisionByPeerId(1), 3u);
    // Of the four rows only the two songs count as DAAP songs at revision 3; the plain files do
    // not.
    EXPECT_EQ(cache->CountDaapSongs(1, 3, false), 2);
    // Reads the quoted, oversized song by its remote id 2.
    const std::unique_ptr<XFile> read = cache->GetXFileById(1, 2, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->size, 4000000000u);
    EXPECT_EQ(read->music.time, 3000000000u);
    EXPECT_EQ(read->music.name, "It's \"quoted\"");
    EXPECT_EQ(read->music.transcodingtype, XFILE_TRANSCODING_EXPECTED);
    // The folder path containing '&' reads back as the same two components.
    EXPECT_EQ(cache->GetXFileById(1, 3, 0)->displayPath, (std::vector<std::string>{"Music", "Rock & Roll"}));
}

// The test needs Make's cache to be uninitialised so that Initialize can be called and seen to
// fail, then retried.
TEST_F(ClientCacheTest, FailedContentCacheLeavesTheCacheUninitialised)
{
    // The hook runs on each content cache the fixture builds; this one refuses Initialize.
    _prepareContent = [](RecordingContentCache& content) { content.failInitialize = true; };
    auto cache = Make();
    EXPECT_FALSE(cache->Initialize());
    // A failed Initialize leaves the cache answering as if uninitialised.
    EXPECT_FALSE(cache->IsPeerServerOnline(kBob));
    // A second attempt replaces the failed content cache.
    _prepareContent = nullptr;
    EXPECT_TRUE(cache->Initialize());
    // The cache must hold the new content cache, not the one that failed.
    EXPECT_EQ(cache->GetClientContentCache(), _content);
}

// Every operation that names itself in its log text answers empty before
// initialisation; the DAAP queries answer empty without a word.
TEST_F(ClientCacheTest, BeforeInitialisationEveryOperationAnswersEmpty)
{
    // Make gives a cache on which Initialize is never called here.
    auto cache = Make();
    LogCapture capture;
    // The out-parameters are prefilled with marker values so each case can show whether a call
    // clears them or leaves them as they were.
    int peerId = 1;
    Peer peer;
    std::string text = "unchanged";
    std::vector<int> ids{7};
    std::vector<Peer> peers{kBob};
    uint32_t ip = 9;
    uint16_t tcp = 9, udp = 9;
    std::vector<XFile> files;
    // Each case pairs a call and its check of the empty answer with the exact text the call must
    // log.
    const struct {
        std::function<bool()> answersEmpty;
        const char* message;
    } cases[] = {
        {[&] { return cache->GetPeerServerIdByName(kBob) == 0; },
         "GetPeerServerIdByName invoked before initialization of ClientCache"},
        {[&] { return !cache->GetPeerServerNameById(peerId, peer); },
         "ClientCache::GetPeerServerNameById() before initialization of ClientCache"},
        {[&] { return cache->GetRevisionByPeerId(peerId) == 0; },
         "ClientCache::GetRevisionByPeerId() invoked before initialization of ClientCache"},
        {[&] { return !cache->IsPeerServerOnline(kBob) && !cache->IsPeerServerOnline(peerId); },
         "IsPeerServerOnline() invoked before initialization of ClientCache"},
        {[&] { cache->GetOnlinePeerServers(ids, peers); return ids.empty() && peers.empty(); },
         "GetOnlinePeerServerIds invoked before initialization of ClientCache"},
        {[&] { return !cache->GetConnectionServerAddress(kBob, ip, tcp, udp) && ip == 9 && tcp == 9; },
         "GetConnectionServerAddress invoked before initialization of ClientCache"},
        {[&] { return cache->ComputeStats() == nullptr; }, "ComputeStats: invoked before initialization"},
        {[&] { return !cache->deletePeer(peerId); },
         "ClientCache::deletePeer() before initialization of ClientCache"},
        {[&] { return !cache->verifyOrChangeDatabaseSignature(peerId, 1); },
         "ClientCache::verifyOrChangeDatabaseSignature() invoked before initialization of ClientCache"},
        {[&] { cache->ReceivePeerServersWithState({Reported(kBob, 1, 2)}); return PopEvents().empty(); },
         "ReceivePeerServersWithState invoked before initialization of ClientCache"},
        {[&] { cache->ReceiveXFileSetDelta(Delta(1, 0, 2), kBob); return true; },
         "ReceiveXFileSetDelta invoked before initialization of ClientCache"},
        {[&] { return cache->GetXFileById(peerId, 1, 0) == nullptr; },
         "GetXFileById invoked before initialization of ClientCache"},
        {[&] { return cache->GetXFileByDisplayName(peerId, "a.mp3", {"Music"}) == nullptr; },
         "GetXFileByDisplayName invoked before initialization of ClientCache"},
        {[&] { return !cache->GetXFilesInFolder(peerId, {"Music"}, files) && files.empty(); },
         "GetXFilesInFolder invoked before initialization of ClientCache"},
    };
    // The capture is cleared before each case, so a message can only come from that case's own
    // call.
    for (const auto& operation : cases) {
        capture.Clear();
        EXPECT_TRUE(operation.answersEmpty()) << operation.message;
        EXPECT_TRUE(capture.Has(operation.message)) << operation.message;
    }

    // These DAAP calls log nothing required; only their empty results are checked.
    capture.Clear();
    // The display name out-parameter keeps its marker text when the call cannot answer.
    cache->GetPeerServerDisplayNameById(peerId, text);
    EXPECT_EQ(text, "unchanged");
    cache->GetDaapSongs(peerId, 5, files, true);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(cache->CountDaapSongs(peerId, 5, true), 0);
    EXPECT_TRUE(cache->GetDaapSongIds(peerId, 5, true).empty());
    EXPECT_TRUE(cache->GetDaapAddedSongIds(peerId, 1, 5, true).empty());
    EXPECT_EQ(cache->CountDaapAddedSongs(peerId, 1, 5, true), 0);
    EXPECT_TRUE(cache->GetDaapDeletedSongIds(peerId, 1, 5, true).empty());
    EXPECT_TRUE(cache->GetDaapContainerIds(peerId, 5).empty());
    EXPECT_TRUE(cache->GetDaapContainers(peerId, 5).empty());
    EXPECT_EQ(cache->CountDaapContainers(peerId, 5), 0);
    EXPECT_TRUE(cache->GetDaapDeletedContainerIds(peerId, 1, 5).empty());
    EXPECT_EQ(cache->getDaapRealContainerById(peerId, 1, 5, 3, false), nullptr);
    // Container id 1 still yields a container object, with no items, while container 3 above
    // yields null.
    const std::unique_ptr<DaapContainer> library = cache->getDaapContainerById(peerId, 1, 5, 1, false);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->currentItems.empty());
    // Process answers false before initialisation.
    EXPECT_FALSE(cache->Process(0));
}

// ---- The buddy list ----

TEST_F(ClientCacheTest, NewBuddyGetsHisRowAnEventAndADeltaRequestFromZero)
{
    // Open does not start the maintenance thread; Startup does, and Shutdown with WaitForShutdown
    // stops it at the end.
    auto cache = Open();
    ASSERT_TRUE(cache->Startup());
    // Bob is reported with advertised revision 3, but no delta has arrived yet.
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});

    // A new row wants a delta, and has no stored signature or revision until one is written.
    EXPECT_EQ(Query("select NeedMoreDelta from PEERS where Name = 'Bob'"), 1);
    EXPECT_TRUE(IsNull("select DatabaseSignature from PEERS where Name = 'Bob'"));
    EXPECT_TRUE(IsNull("select DatabaseRevision from PEERS where Name = 'Bob'"));
    EXPECT_EQ(Query("select DateAdded from PEERS where Name = 'Bob'"), kStart);
    const std::vector<PeerClientEvent> events = PopEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PEER_CLIENT_EVENT_TYPE_NEW_PEER);
    // The event parameter is the buddy's display name, "screen name - location".
    EXPECT_EQ(events[0].param, "Bob - Office");

    // The next pass starts at most 5 s later.
    ASSERT_TRUE(_requester.WaitFor(1, std::chrono::milliseconds(6000)));
    const RecordingRequester::Request request = _requester.Requests()[0];
    EXPECT_EQ(request.name, "Bob");
    // With no revision stored, the request asks for everything from revision 0.
    EXPECT_EQ(request.fromRevision, 0u);
    // Bob is not online: he has been reported but holds no library yet.
    EXPECT_FALSE(cache->IsPeerServerOnline(kBob));
    cache->Shutdown();
    EXPECT_TRUE(cache->WaitForShutdown());
    // Open, Startup and Shutdown together initialise the content cache exactly once.
    EXPECT_EQ(_content->Count("initialize"), 1u);
}

TEST_F(ClientCacheTest, ReportAgainUpdatesTheAdvertisedValuesOfTheSameRow)
{
    auto cache = Open();
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    PopEvents();
    // Moves time on by 30 s so the last-seen date can be told apart from the date added.
    _clock.Advance(30);
    // The same buddy in other letter case, with a new signature, revision and load.
    PeerWithState again = Reported(Peer("BOB", "office"), kSignature + 1, 9);
    again.peerState.peerLoad = 7;
    cache->ReceivePeerServersWithState({again});

    // No new-buddy event and no second row: the lookup by name ignores case.
    EXPECT_TRUE(PopEvents().empty());
    EXPECT_EQ(Query("select count(*) from PEERS"), 1);
    EXPECT_EQ(Query("select AdvertisedDatabaseSignature from PEERS"), kSignature + 1);
    EXPECT_EQ(Query("select AdvertisedDatabaseRevision from PEERS"), 9);
    EXPECT_EQ(Query("select PeerLoad from PEERS"), 7);
    // Only the seen date moves with the new report; DateAdded stays at the first one.
    EXPECT_EQ(Query("select DateLastSeenOnConnectionServer from PEERS"), kStart + 30);
    EXPECT_EQ(Query("select DateAdded from PEERS"), kStart);
    Peer stored;
    int load = 0;
    // The stored screen name keeps its first spelling, and the load comes from the later report.
    ASSERT_TRUE(cache->GetPeerServerNameById(cache->GetPeerServerIdByName(kBob), stored, &load));
    EXPECT_EQ(stored.screenName, "Bob");
    EXPECT_EQ(load, 7);
}

TEST_F(ClientCacheTest, ConnectionServerAddressComesInNetworkOrder)
{
    // Open's reported entries carry the connection-server address checked below.
    auto cache = Open();
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    uint32_t ip = 0;
    uint16_t tcp = 0, udp = 0;
    ASSERT_TRUE(cache->GetConnectionServerAddress(kBob, ip, tcp, udp));
    // The values compare equal only after conversion to network order, so the cache returns them
    // already converted.
    EXPECT_EQ(ip, htonl(0x0a000001));
    EXPECT_EQ(tcp, htons(443));
    EXPECT_EQ(udp, htons(3478));

    uint32_t untouched = 5;
    // An unknown buddy answers false and leaves the out-parameters as they were.
    EXPECT_FALSE(cache->GetConnectionServerAddress(Peer("Zed", "Nowhere"), untouched, tcp, udp));
    EXPECT_EQ(untouched, 5u);
    EXPECT_FALSE(cache->IsPeerServerOnline(Peer("Zed", "Nowhere")));
}

TEST_F(ClientCacheTest, EntryWithoutAScreenNameIsReportedAndStillStored)
{
    LogCapture capture;
    auto cache = Open();
    // A report with no screen name trips the assertion, yet the row is still stored.
    cache->ReceivePeerServersWithState({Reported(Peer("", "Somewhere"), 1, 2)});
    EXPECT_EQ(Query("select count(*) from PEERS"), 1);
    EXPECT_TRUE(capture.Has(LogCapture::Assertion(
        "(i->peer.screenName.length() > 0) && (i->peer.location.length() > 0)")));
}

// Pairs a buddy-list interval with the number of seconds after the last report at which a buddy
// stops counting as online.
struct Threshold {
    unsigned int listInterval;
    int64_t seconds;
};

class OnlineThresholdTest : public ClientCacheTest, public ::testing::WithParamInterface<Threshold> {
protected:
    // The fixture is built with the case's list interval, so the online window is derived from it.
    OnlineThresholdTest() : ClientCacheTest(GetParam().listInterval) {}
};

TEST_P(OnlineThresholdTest, OnlineWhileReportedWithinTheThresholdPastRevisionOneUnderTheAdvertisedSignature)
{
    auto cache = Open();
    // Bob holds revision 2 with one song under kSignature, and his last report matches it.
    const int bob = AddBuddy(*cache, kBob, kSignature, 2, {Song(1, "One")});
    const Peer fresh("Carl", "Home");
    // Carl is at revision 1, which the test treats as an empty library.
    AddBuddy(*cache, fresh, kSignature, 1);
    const Peer moved("Dora", "Home");
    AddBuddy(*cache, moved, kSignature, 2);
    // Dora holds kSignature but is now reported with another signature, so her stored copy no
    // longer matches.
    cache->ReceivePeerServersWithState({Reported(moved, kSignature + 1, 2)});

    EXPECT_TRUE(cache->IsPeerServerOnline(kBob));
    EXPECT_TRUE(cache->IsPeerServerOnline(bob));
    EXPECT_FALSE(cache->IsPeerServerOnline(fresh)) << "revision 1 is an empty library";
    EXPECT_FALSE(cache->IsPeerServerOnline(moved)) << "another library is advertised";
    std::vector<int> ids;
    std::vector<Peer> peers;
    cache->GetOnlinePeerServers(ids, peers);
    ASSERT_EQ(ids, std::vector<int>{bob});
    EXPECT_EQ(peers[0].GetDisplayName(), "Bob - Office");

    // One second before the window ends Bob is still online; at the full count he is not, so the
    // boundary itself counts as offline. For the first case that is online at 64 s and offline at
    // 65 s.
    _clock.Advance(GetParam().seconds - 1);
    EXPECT_TRUE(cache->IsPeerServerOnline(bob));
    _clock.Advance(1);
    EXPECT_FALSE(cache->IsPeerServerOnline(bob));
    cache->GetOnlinePeerServerIds(ids);
    EXPECT_TRUE(ids.empty());
}

// An interval of 0 gives the same 95 s window as an interval of 30.
INSTANTIATE_TEST_SUITE_P(ListIntervals, OnlineThresholdTest,
                         ::testing::Values(Threshold{10, 65}, Threshold{30, 95}, Threshold{0, 95}));

// ---- Deltas ----

TEST_F(ClientCacheTest, DeltaIsWrittenWithItsRevisionRowAndMovesThePeerOn)
{
    auto cache = Open();
    // Bob must be in PEERS before his delta arrives; otherwise the delta is refused.
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    DeltaContent content;
    content.added = {Song(1, "One"), Song(2, "Two")};
    content.hasMoreDelta = true;
    _clock.Advance(10);
    // The first delta from 0 to 2 sets the stored signature and revision, and flags that more is
    // to come.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 0, 2, content), kBob);

    EXPECT_EQ(Query("select DatabaseSignature from PEERS"), kSignature);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 2);
    EXPECT_EQ(Query("select NeedMoreDelta from PEERS"), 1);
    EXPECT_EQ(Query("select DateLastUpdate from PEERS"), kStart + 10);
    // The REVISIONS row for 2 records its addition count and the write time.
    EXPECT_EQ(Query("select Additions from REVISIONS where Revision = 2"), 2);
    EXPECT_EQ(Query("select Date from REVISIONS where Revision = 2"), kStart + 10);

    DeltaContent next;
    next.added = {Song(3, "Three")};
    next.deleted = {1};
    // The delta from 2 to 3 adds song 3, deletes song 1 and does not set hasMoreDelta.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 2, 3, next), kBob);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
    EXPECT_EQ(Query("select NeedMoreDelta from PEERS"), 0);
    // A deleted file keeps its row and is marked with the revision that removed it.
    EXPECT_EQ(Query("select RevisionDeleted from XFILES where RemoteId = 1"), 3);
    EXPECT_EQ(Query("select Deletions from REVISIONS where Revision = 3"), 1);
    const auto calls = _content->Calls();
    ASSERT_EQ(calls.back().what, "deleteFiles");
    // The content cache is told which remote ids were deleted, after the rows are written.
    EXPECT_EQ(calls.back().fileIds, std::vector<unsigned int>{1});

    // What was written reads back as it was sent.
    const std::unique_ptr<XFile> two = cache->GetXFileById(cache->GetPeerServerIdByName(kBob), 2, 0);
    ASSERT_NE(two, nullptr);
    const XFile sent = Song(2, "Two");
    // A file read back matches what was sent in path, name and modified date.
    EXPECT_EQ(two->displayPath, sent.displayPath);
    EXPECT_EQ(two->displayName, sent.displayName);
    EXPECT_EQ(two->music.name, "Two");
    EXPECT_EQ(two->dateModified, sent.dateModified);
}

TEST_F(ClientCacheTest, DeltaFromAnotherRevisionChangesNothingAndIsAnsweredAsDone)
{
    LogCapture capture;
    auto cache = Open();
    AddBuddy(*cache, kBob, kSignature, 3, {Song(1, "One")});
    DeltaContent content;
    content.added = {Song(2, "Two")};
    // The delta starts at 2 while Bob holds 3, so it cannot apply and is logged.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 2, 4, content), kBob);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
    EXPECT_EQ(Query("select count(*) from XFILES"), 1);
    EXPECT_TRUE(capture.Has("ClientCache::writeXFileSetDelta(): Receives unusable XFileSetDelta from revision 2 "
                            "while client is on revision 3"));
}

TEST_F(ClientCacheTest, RevisionWrittenBeforeChangesNoRowButMovesThePeerOn)
{
    LogCapture capture;
    auto cache = Open();
    AddBuddy(*cache, kBob, kSignature, 3, {Song(1, "One")});
    // Puts the peer row back at revision 2 while the REVISIONS row that AddBuddy left for revision
    // 3 stays.
    Execute("update PEERS set DatabaseRevision = 2, NeedMoreDelta = 0");
    _clock.Advance(40);
    DeltaContent content;
    content.added = {Song(7, "Seven")};
    content.hasMoreDelta = true;
    // The delta from 2 to 3 now matches the peer's revision, but inserting its REVISIONS row fails
    // on the existing one.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 2, 3, content), kBob);

    EXPECT_TRUE(capture.Has("ClientCache::writeXFileSetDelta(): SQL error on inserting into REVISIONS"));
    // No file of the delta is written; only the single old REVISIONS row remains.
    EXPECT_EQ(Query("select count(*) from XFILES"), 1);
    EXPECT_EQ(Query("select count(*) from REVISIONS"), 1);
    // The peer is still moved on to 3, with NeedMoreDelta and DateLastUpdate taken from this
    // delta.
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
    EXPECT_EQ(Query("select NeedMoreDelta from PEERS"), 1);
    EXPECT_EQ(Query("select DateLastUpdate from PEERS"), kStart + 40);
}

// A buddy's delta that cannot fit his copy leaves every stored row and his
// revision as they were.
TEST_F(ClientCacheTest, HostileDeltasLeaveTheCopyAsItWas)
{
    // Each case is a delta that must be refused, with the log text that shows which check refused
    // it.
    const struct {
        const char* name;
        Peer sender;
        unsigned int from;
        unsigned int to;
        std::vector<XFile> added;
        const char* message;
    } cases[] = {
        {"an id listed twice", kBob, 3, 4, {Song(5, "Five"), Song(5, "Five again")},
         "ClientCache::writeXFileSetDelta(): insertXFile() failed"},
        {"an id he already has", kBob, 3, 4, {Song(6, "Six"), Song(1, "One again")},
         "ClientCache::writeXFileSetDelta(): insertXFile() failed"},
        {"revisions going back", kBob, 3, 2, {Song(8, "Eight")},
         "Assertion failure <adoptedXFileSetDelta->fromRevision <= adoptedXFileSetDelta->toRevision>"},
        {"an unchanged revision with files", kBob, 3, 3, {Song(9, "Nine")},
         "Assertion failure <deltaAdditions == 0&& deltaDeletions == 0>"},
        {"a buddy without a row", Peer("Eve", "Nowhere"), 0, 4, {Song(10, "Ten")},
         "ClientCache::ReceiveXFileSetDelta(): Receives XFileSetDelta update from peerserver Eve - Nowhere which "
         "is not in database"},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        // Each case starts from a new file, so no case sees the rows of another.
        std::filesystem::remove(DatabaseFile());
        auto cache = Open();
        AddBuddy(*cache, kBob, kSignature, 3, {Song(1, "One"), Song(2, "Two")});
        LogCapture capture;
        DeltaContent content;
        content.added = hostile.added;
        // Every delta also deletes id 2, so a partly applied delta would show up as a
        // RevisionDeleted mark.
        content.deleted = {2};
        cache->ReceiveXFileSetDelta(Delta(kSignature, hostile.from, hostile.to, content), hostile.sender);

        EXPECT_TRUE(capture.Has(hostile.message));
        // Bob's two files stay, none is marked deleted, no REVISIONS row is added, his revision
        // stays 3, no peer row is added, and the content cache deletes nothing.
        EXPECT_EQ(Query("select count(*) from XFILES"), 2);
        EXPECT_EQ(Query("select count(*) from XFILES where RevisionDeleted is not null"), 0);
        EXPECT_EQ(Query("select count(*) from REVISIONS"), 1);
        EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
        EXPECT_EQ(Query("select count(*) from PEERS"), 1);
        EXPECT_EQ(_content->Count("deleteFiles"), 0u);
    }
}

// A buddy forgotten between the look-up of his id and the write of his
// delta: nothing may be written under an id the next new buddy may get.
TEST_F(ClientCacheTest, DeltaOfAForgottenBuddyWritesNothing)
{
    auto cache = Open();
    const int bob = AddBuddy(*cache, kBob, kSignature, 2, {Song(1, "One")});
    // Removes Bob after his id is known, so the write below uses a stale id.
    ASSERT_TRUE(cache->deletePeer(bob));
    LogCapture capture;
    // The write is called directly with the stale id; it must refuse and report the sender as
    // missing.
    EXPECT_FALSE(cache->writeXFileSetDelta(bob, kBob, *Delta(kSignature, 0, 2, Adding({Song(2, "Two")}))));
    EXPECT_TRUE(capture.Has("ClientCache::ReceiveXFileSetDelta(): Receives XFileSetDelta update from peerserver "
                            "Bob - Office which is not in database"));
    EXPECT_EQ(Query("select count(*) from XFILES"), 0);
    EXPECT_EQ(Query("select count(*) from REVISIONS"), 0);
}

TEST_F(ClientCacheTest, NewSignatureDropsTheCopyAndItsContent)
{
    auto cache = Open();
    DeltaContent first;
    first.added = {Song(1, "One"), Song(2, "Two")};
    // The first delta also brings playlist 50 with one entry for file 1, so every table has rows
    // to drop.
    first.addedPlaylists = {XPlaylist()};
    first.addedPlaylists[0].id = 50;
    first.addedPlaylists[0].name = "Mix";
    first.addedItems = {XPlaylistItem()};
    first.addedItems[0].id = 60;
    first.addedItems[0].playlistId = 50;
    first.addedItems[0].fileId = 1;
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    cache->ReceiveXFileSetDelta(Delta(kSignature, 0, 3, first), kBob);
    const int bob = cache->GetPeerServerIdByName(kBob);
    ASSERT_EQ(Query("select count(*) from LISTITEMS"), 1);

    // A new library that does not start from 0 only empties the copy.
    cache->ReceiveXFileSetDelta(Delta(kSignature + 1, 3, 4, first), kBob);
    for (const char* table : {"XFILES", "REVISIONS", "LISTS", "LISTITEMS"})
        EXPECT_EQ(Query(std::string("select count(*) from ") + table), 0) << table;
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 0);
    EXPECT_EQ(Query("select DatabaseSignature from PEERS"), kSignature + 1);
    const auto calls = _content->Calls();
    ASSERT_FALSE(calls.empty());
    // The content cache's last call is the signature change, for Bob's id and the new signature.
    EXPECT_EQ(calls.back().what, "signature");
    EXPECT_EQ(calls.back().peerId, bob);
    EXPECT_EQ(calls.back().signature, kSignature + 1);

    // The next one from 0 fills it again.
    DeltaContent again;
    again.added = {Song(9, "Nine")};
    // The next delta under the new signature from 0 is written as usual.
    cache->ReceiveXFileSetDelta(Delta(kSignature + 1, 0, 2, again), kBob);
    EXPECT_EQ(cache->GetDaapSongIds(bob, 2, false), std::vector<unsigned int>{9});
}

TEST_F(ClientCacheTest, SignatureChangeFailingMidwayKeepsEveryRowAndTheOldSignature)
{
    LogCapture capture;
    auto cache = Open();
    DeltaContent content;
    content.added = {Song(1, "One")};
    content.addedPlaylists = {XPlaylist()};
    content.addedPlaylists[0].id = 50;
    content.addedPlaylists[0].name = "Mix";
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    cache->ReceiveXFileSetDelta(Delta(kSignature, 0, 3, content), kBob);
    // The trigger aborts any delete from LISTS, so dropping the copy fails at that step.
    Execute("create trigger KEEP_LISTS before delete on LISTS begin select raise(abort, 'kept'); end");

    // A new signature arrives with a delta from 0; the drop fails and the delta is not written.
    cache->ReceiveXFileSetDelta(Delta(kSignature + 1, 0, 2), kBob);
    EXPECT_TRUE(capture.Has("ClientCache::verifyOrChangeDatabaseSignature(): failed to delete from LISTS"));
    EXPECT_TRUE(capture.Has("ClientCache::ReceiveXFileSetDelta: failed to handle signature change"));
    // No table is emptied, and the old signature and revision stay.
    EXPECT_EQ(Query("select count(*) from XFILES"), 1);
    EXPECT_EQ(Query("select count(*) from REVISIONS"), 1);
    EXPECT_EQ(Query("select count(*) from LISTS"), 1);
    EXPECT_EQ(Query("select DatabaseSignature from PEERS"), kSignature);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
}

TEST_F(ClientCacheTest, ContentCacheRefusingTheSignatureDropsTheDelta)
{
    auto cache = Open();
    AddBuddy(*cache, kBob, kSignature, 3, {Song(1, "One")});
    // The content cache refuses the signature check even though the signature is unchanged.
    _content->failSignature = true;
    LogCapture capture;
    // The delta from 3 to 4 is dropped because that check fails first.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 3, 4, Adding({Song(2, "Two")})), kBob);
    EXPECT_TRUE(capture.Has("ClientCache::ReceiveXFileSetDelta: failed to handle signature change"));
    EXPECT_EQ(Query("select count(*) from XFILES"), 1);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 3);
}

TEST_F(ClientCacheTest, PlaylistsAndTheirEntriesFollowTheDeltas)
{
    auto cache = Open();
    DeltaContent first;
    first.added = {Song(1, "One"), Song(2, "Two")};
    XPlaylist list;
    list.id = 50;
    list.name = "Mix";
    first.addedPlaylists = {list};
    XPlaylistItem a, b;
    a.id = 60, a.playlistId = 50, a.fileId = 1;
    b.id = 61, b.playlistId = 50, b.fileId = 2;
    first.addedItems = {a, b};
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    cache->ReceiveXFileSetDelta(Delta(kSignature, 0, 2, first), kBob);

    DeltaContent second;
    // Deleting file 1 also retires entry 60, which points at it.
    second.deleted = {1};        // retires its entry too
    // Entry 61 still has its file and is retired by its own id.
    second.deletedItems = {61};  // retired by its own id
    cache->ReceiveXFileSetDelta(Delta(kSignature, 2, 3, second), kBob);
    EXPECT_EQ(Query("select RevisionDeleted from LISTITEMS where RemoteId = 60"), 3);
    EXPECT_EQ(Query("select RevisionDeleted from LISTITEMS where RemoteId = 61"), 3);

    DeltaContent third;
    third.deletedPlaylists = {50};
    cache->ReceiveXFileSetDelta(Delta(kSignature, 3, 4, third), kBob);
    // The playlist row is marked with the revision that deleted it rather than removed.
    EXPECT_EQ(Query("select RevisionDeleted from LISTS where ListRemoteId = 50"), 4);
    EXPECT_EQ(Query("select DatabaseRevision from PEERS"), 4);
}

// Times are 64-bit: past 2038 a buddy's dates read back whole, he stays
// online, and he is not taken for a buddy unseen for 30 days.
TEST_F(ClientCacheTest, TimesPast2038KeepTheirValue)
{
    // One day past 2^31 seconds, which a signed 32-bit time cannot hold.
    const int64_t after2038 = (int64_t{1} << 31) + 86400;
    _clock.Set(after2038);
    auto cache = Open();
    const int bob = AddBuddy(*cache, kBob, kSignature, 2, {Song(1, "One")});
    EXPECT_EQ(Query("select DateAdded from PEERS"), after2038);
    EXPECT_EQ(Query("select DateLastSeenOnConnectionServer from PEERS"), after2038);
    EXPECT_EQ(Query("select DateLastUpdate from PEERS"), after2038);
    EXPECT_EQ(Query("select Date from REVISIONS"), after2038);
    // Bob must still be online at that time, so the window test does not wrap.
    EXPECT_TRUE(cache->IsPeerServerOnline(bob));

    // Neither checkOldPeers nor the pass 1000 s later may take the date for one 30 days in the
    // past.
    cache->checkOldPeers();
    _clock.Advance(1000);
    int64_t lastCheck = after2038;
    cache->runMaintenancePass(lastCheck);
    // The pass sets lastCheck to the time it ran.
    EXPECT_EQ(lastCheck, after2038 + 1000);
    EXPECT_EQ(Query("select count(*) from PEERS"), 1);
    EXPECT_EQ(_content->Count("deletePeer"), 0u);
}

// ---- Maintenance ----

TEST_F(ClientCacheTest, PassAsksAtMostFiveOnlineBuddiesThatAreBehind)
{
    auto cache = Open();
    std::vector<PeerWithState> list;
    // Seven buddies advertise revision 4 but have no delta, so each is behind and online.
    for (int i = 0; i < 7; ++i)
        list.push_back(Reported(Peer(("Buddy" + std::to_string(i)).c_str(), "Home"), kSignature, 4));
    cache->ReceivePeerServersWithState(list);
    const Peer level("Level", "Home");
    // Level already holds revision 4 and is not behind.
    AddBuddy(*cache, level, kSignature, 4);
    const Peer gone("Gone", "Home");
    cache->ReceivePeerServersWithState({Reported(gone, kSignature, 4)});
    // Gone was last seen 95 s before the start, so 115 s at the pass, longer than any window in
    // the threshold cases; he is behind but offline.
    Execute("update PEERS set DateLastSeenOnConnectionServer = " + std::to_string(kStart - 95) +
            " where Name = 'Gone'");

    _clock.Advance(20);
    int64_t lastCheck = _clock.Now();
    cache->runMaintenancePass(lastCheck);
    const auto requests = _requester.Requests();
    // Of the seven behind and online, exactly five are asked, all from revision 0.
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.name.rfind("Buddy", 0), 0u) << request.name;
        EXPECT_EQ(request.fromRevision, 0u);
    }
    // Only the five asked get DateLastUpdateRequest set to the pass time.
    EXPECT_EQ(Query("select count(*) from PEERS where DateLastUpdateRequest = " + std::to_string(kStart + 20)), 5);

    // A request that could not be queued leaves DateLastUpdateRequest alone.
    _requester.fail = true;
    _clock.Advance(5);
    cache->runMaintenancePass(lastCheck);
    EXPECT_EQ(Query("select count(*) from PEERS where DateLastUpdateRequest = " + std::to_string(kStart + 25)), 0);
}

TEST_F(ClientCacheTest, DeltaWithMoreToComeIsAskedForAgainFromItsRevision)
{
    auto cache = Open();
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    DeltaContent content;
    content.added = {Song(1, "One")};
    content.hasMoreDelta = true;
    // The delta from 0 to 3 leaves NeedMoreDelta set, so Bob is asked again although he holds the
    // advertised revision.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 0, 3, content), kBob);
    int64_t lastCheck = _clock.Now();
    cache->runMaintenancePass(lastCheck);
    ASSERT_EQ(_requester.Requests().size(), 1u);
    // The second request starts from the revision just written, 3.
    EXPECT_EQ(_requester.Requests()[0].fromRevision, 3u);

    cache->ReceiveXFileSetDelta(Delta(kSignature, 3, 3), kBob);  // nothing new: not written
    // Only the delta from 3 to 4 is written; it ends the run of deltas, and the report of 4 leaves
    // Bob level.
    cache->ReceiveXFileSetDelta(Delta(kSignature, 3, 4), kBob);
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 4)});
    cache->runMaintenancePass(lastCheck);
    // With nothing owed, the pass asks no further request.
    EXPECT_EQ(_requester.Requests().size(), 1u);
}

TEST_F(ClientCacheTest, BuddyUnseenForThirtyDaysIsDeletedOnePerCheck)
{
    auto cache = Open();
    const int bob = AddBuddy(*cache, kBob, kSignature, 2, {Song(1, "One")});
    AddBuddy(*cache, Peer("Carl", "Home"), kSignature, 2, {Song(1, "One")});
    const int64_t lastCheckStart = _clock.Now();

    // 2592000 s is 30 days; one second more makes both buddies stale.
    _clock.Advance(2592000 + 1);
    int64_t lastCheck = lastCheckStart;
    // A content cache that cannot delete keeps the buddy, and the pass still sets lastCheck to its
    // time.
    _content->failDelete = true;
    cache->runMaintenancePass(lastCheck);
    EXPECT_EQ(Query("select count(*) from PEERS"), 2) << "content that cannot go keeps the buddy";

    _content->failDelete = false;
    // 100 s after that pass is within the 900 s check interval, so nothing is deleted.
    _clock.Advance(100);  // within 15 minutes of the last check: none
    cache->runMaintenancePass(lastCheck);
    EXPECT_EQ(Query("select count(*) from PEERS"), 2);
    // 1000 s after the first pass is past 900 s, so one stale buddy goes, Bob being the one taken,
    // with his files and revisions.
    _clock.Advance(900);
    cache->runMaintenancePass(lastCheck);
    EXPECT_EQ(Query("select count(*) from PEERS"), 1);
    EXPECT_EQ(Query("select count(*) from PEERS where Id = " + std::to_string(bob)), 0);
    EXPECT_EQ(Query("select count(*) from XFILES where PeerId = " + std::to_string(bob)), 0);
    EXPECT_EQ(Query("select count(*) from REVISIONS where PeerId = " + std::to_string(bob)), 0);
    const auto calls = _content->Calls();
    EXPECT_EQ(calls.back().what, "deletePeer");
    EXPECT_EQ(calls.back().peerId, bob);

    // Reported again, he comes back as new.
    cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 2)});
    EXPECT_EQ(PopEvents().back().param, "Bob - Office");
}

// ---- Statistics ----

TEST_F(ClientCacheTest, StatsCountEveryBuddysSongsAndListTheOnlineOnes)
{
    auto cache = Open();
    // Bob has two plain songs, a hidden song and a plain file.
    const int bob = AddBuddy(*cache, kBob, kSignature, 2,
                             {Song(1, "One"), Song(2, "Two"), Song(3, "Hidden", FILETYPE_MP3, XFILE_NO_TRANSCODING_HIDE),
                              PlainFile(4, {}, "Music", true)});
    const Peer carl("Carl", "Home");
    AddBuddy(*cache, carl, kSignature, 2, {Song(1, "One")});
    // Carl's report advertises another library, so he is offline.
    cache->ReceivePeerServersWithState({Reported(carl, kSignature + 5, 2)});  // offline: another library

    const std::unique_ptr<Stats> stats = cache->ComputeStats();
    ASSERT_NE(stats, nullptr);
    // Three files are counted across both buddies' five rows.
    EXPECT_EQ(stats->numberOfFiles, 3);
    ASSERT_NE(stats->peerStats, nullptr);
    // Only online buddies are listed, so Carl is left out.
    ASSERT_EQ(stats->peerStats->size(), 1u);
    EXPECT_EQ((*stats->peerStats)[0].peerId, static_cast<unsigned int>(bob));
    EXPECT_EQ((*stats->peerStats)[0].peer.screenName, "Bob");
    EXPECT_EQ((*stats->peerStats)[0].peerLoad, 3);
}

} // namespace
} // namespace engine_test
