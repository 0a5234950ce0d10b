/*
 * Drives the DAAP client against a scripted DMAP server on the loopback address, then checks the
 * requests it sent, the events it reported and its debug log. Share builds each answer from the
 * request path with DmapWriter, unless a test has put an override in place, and Script hands Share
 * to the server. record collects the client's callbacks as Event values. Drive stands in for the
 * network thread: it polls the client's socket and lets the client process whatever arrived. Each
 * fixture test first resets the shared content-code table and opens the debug log in its own
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <thread>

#include "ScriptedDmapServer.h"
#include "http/DmapContentCodes.h"
#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DaapClient.h"
#include "plugins/browse/DebugLog.h"
#include "support/TemporaryFolder.h"

namespace {

// Returned by the login and update answers, so both appear in the query string of every later
// request.
constexpr uint32_t kSession = 77;
constexpr uint32_t kRevision = 5;
const std::array<uint8_t, 4> kLoopback{127, 0, 0, 1};

// One callback, copied out so it can still be checked after the client has moved on.
struct Event {
    int type;
    uint32_t database;
    uint32_t playlist;
    uint32_t value; // count, deleted id, or the record's id
    std::string name;
    DaapSongRecord song{};
};

// Copies what each callback points at, because the client's data is only valid during the call.
int record(DaapClient*, uint32_t database, uint32_t playlist, int type, const void* data, size_t, void* user)
{
    auto& events = *static_cast<std::vector<Event>*>(user);
    Event event{type, database, playlist, 0, {}};
    // Count and deleted events carry a bare uint32_t.
    if (type == kDaapCount || type == kDaapDeleted) {
        event.value = *static_cast<const uint32_t*>(data);
    } else if (type == kDaapDatabase) {
        auto* database = static_cast<const DaapDatabaseRecord*>(data);
        event.value = database->id;
        event.name = database->name;
    } else if (type == kDaapPlaylist) {
        auto* playlist = static_cast<const DaapPlaylistRecord*>(data);
        event.value = playlist->id;
        event.name = playlist->name;
    } else if (type == kDaapSong) {
        event.song = *static_cast<const DaapSongRecord*>(data);
        event.value = event.song.id;
        // Only the name is kept, as a copy; the pointer is cleared so no Event holds a dangling
        // pointer.
        event.name = event.song.name; // the texts die with the callback
        event.song.name = nullptr;
    }
    events.push_back(event);
    return 0;
}

// Keeps the events of one type in the order they arrived.
std::vector<Event> ofType(const std::vector<Event>& events, int type)
{
    std::vector<Event> found;
    for (const Event& event : events)
        if (event.type == type)
            found.push_back(event);
    return found;
}

// Our own server's content codes, plus what a test adds.
std::string contentCodes(const std::function<void(DmapWriter&)>& extra = {})
{
    DmapWriter writer;
    // The mccr container opens with status 200, then holds one dictionary per row of
    // dmapContentCodes. extra writes into the same container before it closes.
    writer.Open("mccr").Long("mstt", 200);
    for (const DmapContentCode& row : dmapContentCodes)
        appendContentCodeDictionary(writer.Buffer(), row);
    if (extra)
        extra(writer);
    return writer.Close().Bytes();
}

// Writes a music item (mikd 2) with a fixed artist, album, year and time; mper's high half is 1.
// Returns the writer after closing the item, so a caller can chain the Close calls of the
// enclosing containers.
DmapWriter& song(DmapWriter& writer, uint32_t id, const std::string& name, uint16_t track, uint16_t tracks)
{
    return writer.Open("mlit")
        .Byte("mikd", 2)
        .Long("miid", id)
        .Long64("mper", 1, 2)
        .Text("minm", name)
        .Text("asar", "Artist")
        .Text("asal", "Album")
        .Short("astn", track)
        .Short("astc", tracks)
        .Short("asyr", 1999)
        .Long("astm", 61000)
        .Text("asfm", "m4a")
        .Close();
}

// The peer's share as the client sees it; each path's answer can be
// replaced by a test.
class Share {
public:
    std::map<std::string, std::vector<std::string>> overrides;

    // An answer is a list of pieces, so an override can deliver one answer in several parts.
    std::vector<std::string> Answer(const std::string& target, const std::string&)
    {
        // Matching ignores the query string: "/login?x=1" is looked up as "/login".
        std::string path = target.substr(0, target.find('?'));
        if (auto found = overrides.find(path); found != overrides.end())
            return found->second;
        DmapWriter writer;
        if (path == "/content-codes")
            return {dmapAnswer(contentCodes())};
        if (path == "/server-info")
            writer.Open("msrv").Long("mstt", 200).Byte("mslr", 1).Text("minm", "Bob").Close();
        else if (path == "/login")
            writer.Open("mlog").Long("mstt", 200).Long("mlid", kSession).Close();
        else if (path == "/update") {
            if (target.find("delta=") != std::string::npos)
                return {}; // parked: the test ends here
            writer.Open("mupd").Long("mstt", 200).Long("musr", kRevision).Close();
        } else if (path == "/databases")
            writer.Open("avdb").Long("mstt", 200).Byte("muty", 0).Long("mtco", 1).Long("mrco", 1)
                .Open("mlcl").Open("mlit").Long("miid", 1).Long64("mper", 0, 9).Text("minm", "Bob").Close()
                .Close().Close();
        else if (path == "/databases/1/items") {
            // Two songs: 11 "First" with track and count 0, and 12 "Second" with track 3 and count
            // 0.
            writer.Open("adbs").Long("mstt", 200).Byte("muty", 0).Long("mtco", 2).Long("mrco", 2).Open("mlcl");
            song(writer, 11, "First", 0, 0);
            // song returns after closing its item, so the two Close calls end mlcl and then adbs.
            song(writer, 12, "Second", 3, 0).Close().Close();
        } else if (path == "/databases/1/containers")
            writer.Open("aply").Long("mstt", 200).Byte("muty", 0).Long("mtco", 2).Long("mrco", 2)
                .Open("mlcl")
                .Open("mlit").Long("miid", 1).Text("minm", "Library").Close()
                .Open("mlit").Long("miid", 5).Text("minm", "Road").Byte("aeSP", 0).Close()
                .Close().Close();
        else if (path == "/databases/1/containers/5/items")
            writer.Open("apso").Long("mstt", 200).Byte("muty", 0).Long("mtco", 1).Long("mrco", 1)
                .Open("mlcl").Open("mlit").Byte("mikd", 2).Long("miid", 12).Long("mcti", 1).Close()
                .Close().Close();
        else
            return {"HTTP/1.0 404 Not Found\r\n\r\n"};
        // Any path not listed gets a bare 404 head.
        return {dmapAnswer(writer.Bytes())};
    }
};

class DaapClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Otherwise content codes learned in one test, such as zz13, would stay in the shared
        // table for the next test.
        contentCodeTable().Reset();
        // Each test logs into a file in its own temporary folder, which Log() reads back.
        ASSERT_TRUE(browseLog().Open(_folder.File("debuglog.txt")));
    }
    void TearDown() override { browseLog().Close(); }

    std::string Log() const
    {
        std::ifstream file(_folder.File("debuglog.txt"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ScriptedDmapServer::Script Script()
    {
        // Captures this, so the share is consulted at each request and any override set before a
        // request arrives applies to it.
        return [this](const std::string& target, const std::string& head) { return share.Answer(target, head); };
    }

    // The network thread's loop, bounded; stops when the client has no
    // connection open or the condition holds.
    static void Drive(DaapClient& client, const std::function<bool()>& done)
    {
        // At most 500 rounds of a 50 ms poll, about 25 seconds. The loop also ends as soon as the
        // client has closed its socket.
        for (int round = 0; round < 500 && !done() && client.Socket() >= 0; ++round) {
            pollfd entry{client.Socket(), client.WantedEvents(), 0};
            int ready = ::poll(&entry, 1, 50);
            // Readiness is reported every round, as 0 after a timeout, but the answer is processed
            // only when poll saw an event.
            client.SetReadiness(ready > 0 ? entry.revents : 0);
            if (ready > 0)
                (void)client.ProcessResult();
        }
    }

    // The server is captured by reference, so it must outlive the returned condition.
    static std::function<bool()> Requests(const ScriptedDmapServer& server, size_t count)
    {
        return [&server, count] { return server.Targets().size() >= count; };
    }

    tpn_test::TemporaryFolder _folder;
    Share share;
    std::vector<Event> events;
};

TEST_F(DaapClientTest, FirstExchangeLogsInListsAndParksAnUpdate)
{
    ScriptedDmapServer server(Script());
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    // Nine requests take the client through the whole first exchange, up to the parked delta
    // update.
    Drive(client, Requests(server, 9));

    const std::vector<std::string> names = {
        "dmap.itemid", "dmap.itemname", "dmap.itemkind", "dmap.persistentid", "daap.songalbum",
        "daap.songartist", "daap.songbitrate", "daap.songbeatsperminute", "daap.songcomment",
        "daap.songcompilation", "daap.songcomposer", "daap.songgrouping", "daap.songdateadded",
        "daap.songdatemodified", "daap.songdisccount", "daap.songdiscnumber", "daap.songdisabled",
        "daap.songeqpreset", "daap.songformat", "daap.songgenre", "daap.songdescription",
        "daap.songrelativevolume", "daap.songsamplerate", "daap.songsize", "daap.songstarttime",
        "daap.songstoptime", "daap.songtime", "daap.songtrackcount", "daap.songtracknumber",
        "daap.songuserrating", "daap.songyear", "daap.songdatakind", "daap.songdataurl",
        "com.apple.itunes.norm-volume"};
    // Guards the list against an edit that adds or drops a field without the expected meta string
    // changing with it.
    ASSERT_EQ(names.size(), 34u);
    std::string meta;
    for (const std::string& name : names)
        meta += (meta.empty() ? "" : ",") + name;
    // Every request after the first update carries the session from login, the revision from
    // update and delta=1.
    const std::string session = "session-id=77&revision-number=5&delta=1";
    EXPECT_EQ(server.Targets(),
              (std::vector<std::string>{
                  "/content-codes", "/server-info", "/login", "/update?session-id=77&revision-number=1",
                  "/databases?" + session, "/databases/1/items?type=music&meta=" + meta + "&" + session,
                  "/databases/1/containers?meta=dmap.itemid,dmap.itemname,dma.persistentid,"
                  "com.apple.itunes.smart-playlist&" + session,
                  "/databases/1/containers/5/items?type=music&meta=dmap.itemkind,dmap.itemid,"
                  "dmap.containeritemid&" + session,
                  "/update?session-id=77&revision-number=5&delta=5"}));
    // The Host header names the connected address and port, not "bob.local", and is the last line
    // of the head.
    EXPECT_NE(server.Heads()[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(client.Session(), kSession);
    EXPECT_EQ(client.Revision(), kRevision);

    // Of the two containers, only Road (id 5) is reported as a playlist, and only its items are
    // requested.
    auto playlists = ofType(events, kDaapPlaylist);
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0].name, "Road");
    EXPECT_EQ(playlists[0].playlist, 5u);
    auto databases = ofType(events, kDaapDatabase);
    ASSERT_EQ(databases.size(), 1u);
    EXPECT_EQ(databases[0].name, "Bob");

    auto songs = ofType(events, kDaapSong);
    // Both database songs come before the playlist's song, which repeats id 12.
    ASSERT_EQ(songs.size(), 3u); // two in the database, one in the playlist
    EXPECT_EQ(songs[0].name, "First");
    // Track 0 becomes 1, and a count of 0 takes the track number, so Second, on track 3, gets a
    // count of 3.
    EXPECT_EQ(songs[0].song.trackNumber, 1); // track 0 becomes 1
    EXPECT_EQ(songs[0].song.trackCount, 1); // count 0 becomes the track
    EXPECT_EQ(songs[1].song.trackNumber, 3);
    EXPECT_EQ(songs[1].song.trackCount, 3);
    EXPECT_EQ(songs[0].song.persistentId, 1u); // the high half
    EXPECT_EQ(songs[0].song.year, 1999);
    EXPECT_EQ(songs[0].song.time, 61000u);
    EXPECT_EQ(songs[0].database, 1u);
    EXPECT_EQ(songs[2].value, 12u);
    EXPECT_EQ(songs[2].playlist, 5u);

    // Counts: revision, databases, songs of the database, of the playlist.
    auto counts = ofType(events, kDaapCount);
    std::vector<uint32_t> values;
    for (const Event& count : counts)
        values.push_back(count.value);
    // Revision 5, one database, two database songs, one playlist song.
    EXPECT_EQ(values, (std::vector<uint32_t>{kRevision, 1, 2, 1}));
    // Only the playlist's count carries the playlist id.
    EXPECT_EQ(counts[3].playlist, 5u);
}

// Bad answer heads to "/server-info": each drops the queue, closes the
// connection and says why in the log; only a refused status abandons.
TEST_F(DaapClientTest, RefusedAnswerHeadsDropTheQueue)
{
    // A well-formed server-info body, used where the head is the part under test.
    const std::string body = DmapWriter().Open("msrv").Long("mstt", 200).Close().Bytes();
    // A single padding header of 2100 bytes makes the head longer than the client's head buffer.
    const std::string longHeader = "HTTP/1.0 200 OK\r\nX-Padding: " + std::string(2100, 'x') + "\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        const char* logLine;
        bool abandoned;
    };
    // Only the 404 case abandons. The others fail on a wrong Content-Type, a missing Content-Type
    // or Content-Length, a length of 0, an overlong head, or a connection closed partway through.
    const Case cases[] = {
        {"not found", {"HTTP/1.0 404 Not Found\r\n\r\n"}, "cannot talk any furthur at this time. ", true},
        {"charset",
         {"HTTP/1.0 200 OK\r\nContent-Type: application/x-dmap-tagged; charset=utf-8\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body},
         " Content-Type not application/x-dmap-tagged", false},
        {"no type", {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd"}, " No Content-Type provided from server ", false},
        {"no length", {"HTTP/1.0 200 OK\r\nContent-Type: application/x-dmap-tagged\r\n\r\n" + body},
         " No Content-Length provided from server ", false},
        {"length 0", {"HTTP/1.0 200 OK\r\nContent-Type: application/x-dmap-tagged\r\nContent-Length: 0\r\n\r\n"},
         " No data to process ", false},
        {"head too long", {longHeader}, "Headers exceeded buffer!", false},
        {"closed in the head", {"HTTP/1.0 200 OK\r\nContent-"}, "--closed socket", false},
        {"closed in the body", {dmapAnswer(body).substr(0, dmapAnswer(body).size() - 3)}, "--closed socket", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(browseLog().Open(_folder.File("debuglog.txt")));
        share.overrides["/server-info"] = test.answer;
        ScriptedDmapServer server(Script());
        DaapClient client(record, &events);
        client.Connect("bob.local", server.Port(), kLoopback);
        // A condition that never holds, so Drive runs until the client closes its socket.
        Drive(client, [] { return false; });
        EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/content-codes", "/server-info"}));
        EXPECT_EQ(client.QueueLength(), 0u);
        EXPECT_LT(client.Socket(), 0);
        EXPECT_EQ(client.State() == kDaapAbandoned, test.abandoned);
        EXPECT_NE(Log().find(test.logLine), std::string::npos);
        if (test.abandoned) {
            // Abandoned at server-info, the client keeps revision 1, the value its first update
            // request would carry.
            EXPECT_EQ(client.Revision(), 1u);
        }
    }
}

// A head and body arriving in pieces are read as they come.
TEST_F(DaapClientTest, AnswersInPiecesAreResumed)
{
    std::string whole = dmapAnswer(DmapWriter().Open("msrv").Long("mstt", 200).Text("minm", "Bob").Close().Bytes());
    // Pieces of 9, 30 and 20 bytes, then the rest, so the client must resume reading several
    // times.
    share.overrides["/server-info"] = {whole.substr(0, 9), whole.substr(9, 30), whole.substr(39, 20),
                                       whole.substr(59)};
    ScriptedDmapServer server(Script());
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    Drive(client, Requests(server, 3));
    ASSERT_GE(server.Targets().size(), 3u);
    // A login request means the split answer was read whole and accepted.
    EXPECT_EQ(server.Targets()[2], "/login");
}

// Tags the client does not know, or whose type it cannot read, are skipped
// whole, and the song after them is still read; a tag longer than its
// container refuses the answer.
TEST_F(DaapClientTest, UnknownTagsAreSkippedWhole)
{
    // Declares zz13 with type 13, a type the client cannot read.
    share.overrides["/content-codes"] = {dmapAnswer(contentCodes([](DmapWriter& writer) {
        writer.Open("mdcl").Long("mcnm", DmapCode("zz13")).Text("mcna", "test.oddtype").Short("mcty", 13).Close();
    }))};
    DmapWriter items;
    items.Open("adbs").Long("mstt", 200).Byte("muty", 0).Long("mtco", 2).Long("mrco", 2).Open("mlcl");
    // Before the name come the undeclared tag qqqq with 11 bytes and zz13 with 3 bytes; the client
    // must step over both by their lengths.
    items.Open("mlit").Byte("mikd", 2).Long("miid", 11).Raw(DmapCode("qqqq"), "12345678901").Raw(DmapCode("zz13"), "abc")
        .Text("minm", "First").Close();
    song(items, 12, "Second", 1, 1).Close().Close();
    share.overrides["/databases/1/items"] = {dmapAnswer(items.Bytes())};
    ScriptedDmapServer server(Script());
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    Drive(client, Requests(server, 7));
    auto songs = ofType(events, kDaapSong);
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].name, "First");
    EXPECT_EQ(songs[1].name, "Second");
    // The seventh request is the containers listing, so the items answer was accepted.
    EXPECT_EQ(server.Targets()[6].substr(0, 24), "/databases/1/containers?");
}

// Lengths that do not fit refuse the answer at once, before any of the
// claimed bytes are waited for.
TEST_F(DaapClientTest, ImpossibleLengthsRefuseTheAnswer)
{
    // Each tag is a four-byte code followed by a four-byte big-endian length, so byte 15 is the
    // low byte of mstt's length. It is raised from 4 to 60, while mlog holds only 12 bytes.
    std::string longerThanContainer = DmapWriter().Open("mlog").Long("mstt", 200).Close().Bytes();
    longerThanContainer[15] = 60; // mstt claims more than mlog holds
    std::string hugeValue = DmapWriter().Open("mlog").Long("mstt", 200).Close().Bytes();
    // Byte 4 is the high byte of mlog's own length.
    hugeValue[4] = 0x10; // mlog claims 256 MiB ...
    hugeValue += "minm";
    // Nothing follows these bytes, so only the claimed lengths themselves can make the client
    // refuse.
    hugeValue += std::string("\x00\x20\x00\x00", 4); // ... and its name 2 MiB
    const std::pair<std::string, const char*> cases[] = {
        {longerThanContainer, "longer than its container"},
        {hugeValue, "too long"},
    };
    for (const auto& [body, logLine] : cases) {
        SCOPED_TRACE(logLine);
        share.overrides["/login"] = {dmapAnswer(body)};
        ScriptedDmapServer server(Script());
        DaapClient client(record, &events);
        client.Connect("bob.local", server.Port(), kLoopback);
        Drive(client, [] { return false; });
        // The client asks for nothing after login, keeps no session and drops its queue.
        EXPECT_EQ(server.Targets().back(), "/login");
        EXPECT_EQ(client.Session(), 0u);
        EXPECT_EQ(client.QueueLength(), 0u);
        EXPECT_NE(Log().find(logLine), std::string::npos);
    }
}

TEST_F(DaapClientTest, DeletedIdsEachGiveAnEvent)
{
    DmapWriter items;
    // muty 1 with an empty mlcl; the deleted ids follow in mudl.
    items.Open("adbs").Long("mstt", 200).Byte("muty", 1).Long("mtco", 0).Long("mrco", 0).Open("mlcl").Close();
    items.Open("mudl").Long("miid", 4).Long("miid", 5).Long("miid", 6).Close().Close();
    share.overrides["/databases/1/items"] = {dmapAnswer(items.Bytes())};
    ScriptedDmapServer server(Script());
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    Drive(client, Requests(server, 7));
    std::vector<uint32_t> deleted;
    for (const Event& event : ofType(events, kDaapDeleted))
        deleted.push_back(event.value);
    // One kDaapDeleted event per miid, in the order listed.
    EXPECT_EQ(deleted, (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(DaapClientTest, ServerCallingItselfITunesGetsNoLogin)
{
    std::string body = DmapWriter().Open("msrv").Long("mstt", 200).Close().Bytes();
    // The DAAP-Server header is all that marks this server; the body is an ordinary server-info.
    share.overrides["/server-info"] = {"HTTP/1.0 200 OK\r\nDAAP-Server: iTunes/4.6 (Windows)\r\n"
                                       "Content-Type: application/x-dmap-tagged\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body};
    ScriptedDmapServer server(Script());
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    Drive(client, [] { return false; });
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/content-codes", "/server-info"}));
    // Abandoned right after server-info, with no login sent.
    EXPECT_EQ(client.State(), kDaapAbandoned);
    EXPECT_NE(Log().find("I cannot speak iTunes an the moment."), std::string::npos);

    // A refresh after abandoning goes straight to a bare "/update" with no query string, and sends
    // the client's fixed headers.
    client.Refresh();
    Drive(client, Requests(server, 3));
    ASSERT_GE(server.Targets().size(), 3u);
    EXPECT_EQ(server.Targets()[2], "/update");
    std::string head = server.Heads()[2];
    EXPECT_NE(head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\nClient-DAAP-Version: 3.0\r\n"
                        "User-Agent: Vizirivo Zivav WinAmp DAAP Plugin\r\nAccept-Language: en-us, en;q=5.0\r\n"),
              std::string::npos);
}

TEST_F(DaapClientTest, RefusedConnectIsRetriedByTheNextRefresh)
{
    // Passing false leaves the server not yet listening, so the connect is refused.
    ScriptedDmapServer server(Script(), false);
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    // The socket is already closed when Connect returns, before any Drive round.
    EXPECT_LT(client.Socket(), 0);
    EXPECT_NE(Log().find("ERROR! Cannot create socket!"), std::string::npos);
    EXPECT_EQ(client.QueueLength(), 2u); // content codes before the start

    // Once the server listens, the next Refresh starts again from the content codes, and the
    // fourth request is the first update at revision 1.
    server.StartListening();
    client.Refresh();
    Drive(client, Requests(server, 4));
    ASSERT_GE(server.Targets().size(), 4u);
    EXPECT_EQ(server.Targets()[0], "/content-codes");
    EXPECT_EQ(server.Targets()[3], "/update?session-id=77&revision-number=1");
}

// A writer thread adds 2000 codes while this thread looks them up.
TEST(ContentCodeTableTest, LookupsWhileAnotherThreadInserts)
{
    ContentCodeTable table;
    std::thread writer([&table] {
        for (uint32_t code = 1; code <= 2000; ++code)
            (void)table.Add(0x7a000000 | code, "test.code", 5);
    });
    size_t found = 0;
    for (int round = 0; round < 20000; ++round)
        found += table.Find(0x7a000000 | static_cast<uint32_t>(round % 2000 + 1)).has_value();
    writer.join();
    // Lookups race the adds, so found can be anything up to 20000; both threads must finish with
    // every code present.
    EXPECT_LE(found, 20000u);
    // The 2000 added codes plus six the table already holds, among them mcty with type 3.
    EXPECT_EQ(table.Size(), 2006u);
    EXPECT_EQ(table.Find(DmapCode("mcty"))->type, 3);
}

} // namespace
