/*
 * Implements the shared doubles and builders declared in the fixture header. The recording content
 * cache and requester run their optional callback first, then append the call to a list under
 * their own mutex, and report failure only through the return value, so a failed call is still
 * recorded. The builders turn plain values into the XFile, XFileSetDelta and PeerWithState shapes
 * the cache consumes. The fixture's constructor prepares a home with a database folder and an
 * optional config.xml and installs the configuration and event sink as process-wide globals, which
 * the destructor clears again. Make wires each new cache to the fixture's manager, clock and pacer
 * through a factory that keeps a pointer to the content cache it creates.
 */
#include "ClientCacheFixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/ConfigManagerFixture.h"
#include "support/DatabaseFile.h"

namespace engine_test {

bool RecordingContentCache::record(Call call, bool fail)
{
    // The callback runs before _mutex is taken, so it may call back into the cache without holding
    // the double's lock.
    if (callback)
        callback();
    ScopedMutexLock lock(_mutex);
    // The call is kept even when `fail` is set; only the returned value tells the cache it failed.
    _calls.push_back(std::move(call));
    return !fail;
}

bool RecordingContentCache::Initialize()
{
    // A failing initialize is still recorded but skips Processor::Initialize, leaving the base
    // processor not initialised.
    if (!record({"initialize", 0, 0, {}}, failInitialize.load()))
        return false;
    return Processor::Initialize();
}

bool RecordingContentCache::UpdatePeerDatabaseSignature(int peerId, int databaseSignature)
{
    return record({"signature", peerId, databaseSignature, {}}, failSignature.load());
}

bool RecordingContentCache::DeleteFromCache(int peerId)
{
    // Both DeleteFromCache overloads read the same failDelete flag, so setting it fails deletion
    // of a whole peer and of single files alike.
    return record({"deletePeer", peerId, 0, {}}, failDelete.load());
}

bool RecordingContentCache::DeleteFromCache(int peerId, const std::vector<unsigned int>& fileIds)
{
    return record({"deleteFiles", peerId, 0, fileIds}, failDelete.load());
}

std::vector<RecordingContentCache::Call> RecordingContentCache::Calls()
{
    ScopedMutexLock lock(_mutex);
    // Returns a copy taken under the lock, so a test can walk it while the cache's thread keeps
    // recording.
    return _calls;
}

size_t RecordingContentCache::Count(const std::string& what)
{
    size_t count = 0;
    // Counts over one snapshot from Calls; calls recorded after the copy is taken are not counted.
    for (const Call& call : Calls())
        count += call.what == what ? 1 : 0;
    return count;
}

bool RecordingRequester::RequestFileDatabaseUpdate(const Peer& peer, unsigned int fromRevision)
{
    if (callback)
        callback();
    ScopedMutexLock lock(_mutex);
    // The request is noted before `fail` is consulted, so refused requests appear in Requests too.
    _requests.push_back({peer.screenName, peer.location, fromRevision});
    return !fail.load();
}

std::vector<RecordingRequester::Request> RecordingRequester::Requests()
{
    ScopedMutexLock lock(_mutex);
    return _requests;
}

bool RecordingRequester::WaitFor(size_t count, std::chrono::milliseconds timeout)
{
    // Polls every 20 ms on the steady clock; a count of 0 returns true at once, and the deadline
    // is checked only while the count is still short.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Requests().size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

XFile Song(unsigned int id, const std::string& name, XFileType type, XFileTranscoding transcoding)
{
    XFile file;
    file.id = id;
    file.displayPath = {"Music", "Artist"};
    file.displayName = name + ".mp3";
    file.fileType = type;
    // Size and modification date are offset by the id so that no two songs are alike, e.g. Song(3,
    // ...) has size 4000003 and track number 3, as does Song(23, ...) since the track is id % 20.
    file.size = 4000000 + id;
    file.dateCreated = 1600000000;
    file.dateModified = 1600000100 + id;
    file.isMusic = true;
    file.music.transcodingtype = transcoding;
    file.music.name = name;
    file.music.artist = "Artist";
    file.music.album = "Album";
    file.music.time = 200000;
    file.music.tracknumber = static_cast<unsigned short>(id % 20);
    file.music.samplerate = 44100;
    return file;
}

XFile PlainFile(unsigned int id, const std::vector<std::string>& path, const std::string& name, bool isFolder)
{
    XFile file;
    file.id = id;
    file.displayPath = path;
    file.displayName = name;
    file.isFolder = isFolder;
    // Folders get FILETYPE_FOLDER and size 0, plain files FILETYPE_UNKNOWN and size 1234; isMusic
    // is left at its default.
    file.fileType = isFolder ? FILETYPE_FOLDER : FILETYPE_UNKNOWN;
    file.size = isFolder ? 0 : 1234;
    return file;
}

namespace {

template <class T>
std::vector<T>* listOrNull(const std::vector<T>& list)
{
    // An empty list becomes a null pointer rather than an empty vector, so every part a test
    // leaves out reaches the cache as null; a non-empty one is a heap copy whose pointer goes into
    // the delta.
    return list.empty() ? nullptr : new std::vector<T>(list);
}

} // namespace

DeltaContent Adding(std::vector<XFile> added, std::vector<unsigned int> deleted)
{
    DeltaContent content;
    content.added = std::move(added);
    content.deleted = std::move(deleted);
    return content;
}

std::unique_ptr<XFileSetDelta> Delta(int signature, unsigned int from, unsigned int to, const DeltaContent& content)
{
    auto delta = std::make_unique<XFileSetDelta>();
    delta->databaseSignature = signature;
    delta->fromRevision = from;
    delta->toRevision = to;
    delta->hasMoreDelta = content.hasMoreDelta;
    delta->addedFiles = listOrNull(content.added);
    delta->deletedFileIds = listOrNull(content.deleted);
    delta->addedPlaylists = listOrNull(content.addedPlaylists);
    delta->deletedPlaylistIds = listOrNull(content.deletedPlaylists);
    delta->addedPlaylistItems = listOrNull(content.addedItems);
    delta->deletedPlaylistItemIds = listOrNull(content.deletedItems);
    return delta;
}

PeerWithState Reported(const Peer& peer, int signature, unsigned int revision)
{
    PeerWithState entry;
    entry.peer = peer;
    entry.peerState.databaseSignature = signature;
    entry.peerState.databaseRevision = revision;
    // Load and connection server fields are fixed values; only signature and revision vary between
    // tests.
    entry.peerState.peerLoad = 3;
    entry.peerState.connectionServerIP = 0x0a000001;
    entry.peerState.connectionServerTCPPort = 443;
    entry.peerState.connectionServerUDPPort = 3478;
    return entry;
}

std::vector<unsigned int> IdsOf(const std::vector<XFile>& files)
{
    std::vector<unsigned int> ids;
    for (const XFile& file : files)
        ids.push_back(file.id);
    return ids;
}

ClientCacheTest::ClientCacheTest(unsigned int listInterval) : _databaseFolder(_home.File("databases"))
{
    std::filesystem::create_directories(_home.DataFolder());
    std::filesystem::create_directories(_databaseFolder);
    // With listInterval 30, for example, config.xml holds
    // <PeerListUpdateInterval>30</PeerListUpdateInterval>; with 0 no file is written at all.
    if (listInterval != 0)
        config_test::WriteFile(_home.DataFile("config.xml"),
                               config_test::Document("<ConfigXml><ClientConfig><PeerListUpdateInterval>" +
                                                     std::to_string(listInterval) +
                                                     "</PeerListUpdateInterval></ClientConfig></ConfigXml>"));
    _config = std::make_unique<PeerConfigManager>();
    const char* argv[] = {"engine_tests"};
    EXPECT_TRUE(_config->Initialize(1, argv));
    // The globals are set only once Initialize has run; SetAccount writes the preferences the song
    // filter later compares against, here the account "Me" at "Laptop".
    TheConfig = _config.get();
    SetAccount("Me", "Laptop");
    TheClientEventSink = &_sink;
}

ClientCacheTest::~ClientCacheTest()
{
    // The globals are cleared before _config is reset, so neither points at a freed manager; the
    // log level is put back to TPN_DEBUG for the next test.
    TheClientEventSink = nullptr;
    TheConfig = nullptr;
    _config.reset();
    config_test::RemoveLogFiles();
    tpn_set_log_level(TPN_DEBUG);
}

void ClientCacheTest::SetAccount(const std::string& name, const std::string& location)
{
    ASSERT_TRUE(_config->Preferences().SetStringValue(u"Account Name", TpnUtf16String(TpnUtf8String(name))));
    ASSERT_TRUE(_config->Preferences().SetStringValue(u"Peer Location", TpnUtf16String(TpnUtf8String(location))));
}

std::unique_ptr<TestClientCache> ClientCacheTest::Make()
{
    auto factory = [this](ClientCache&, const TpnFilePath&, unsigned int) {
        auto content = std::make_unique<RecordingContentCache>();
        // _prepareContent runs before the cache owns the content cache, so failure flags and
        // callbacks are in place from its first call; _content always points at the most recently
        // made one.
        if (_prepareContent)
            _prepareContent(*content);
        _content = content.get();
        return std::unique_ptr<ClientContentCacheBase>(std::move(content));
    };
    // _pacer is dereferenced here, so a test that replaces it must leave it non-null.
    return std::make_unique<TestClientCache>(_manager, TpnFilePath::FromNative(_databaseFolder), factory, _clock,
                                             *_pacer);
}

std::unique_ptr<TestClientCache> ClientCacheTest::Open()
{
    auto cache = Make();
    EXPECT_TRUE(cache->Initialize());
    return cache;
}

int ClientCacheTest::AddBuddy(ClientCache& cache, const Peer& peer, int signature, unsigned int revision,
                              const std::vector<XFile>& songs)
{
    cache.ReceivePeerServersWithState({Reported(peer, signature, revision)});
    DeltaContent content;
    content.added = songs;
    // A single delta from 0 straight to the advertised revision; with revision 0 it is a delta
    // from 0 to 0.
    cache.ReceiveXFileSetDelta(Delta(signature, 0, revision, content), peer);
    return cache.GetPeerServerIdByName(peer);
}

int64_t ClientCacheTest::Query(const std::string& sql) const
{
    return tpn_test::QueryDatabase(DatabaseFile(), sql);
}

bool ClientCacheTest::IsNull(const std::string& sql) const
{
    return tpn_test::IsNullInDatabase(DatabaseFile(), sql);
}

void ClientCacheTest::Execute(const std::string& sql) const
{
    tpn_test::ExecuteOnDatabase(DatabaseFile(), sql);
}

std::vector<PeerClientEvent> ClientCacheTest::PopEvents()
{
    std::vector<PeerClientEvent> events;
    // Drains the sink oldest first, copying each event out of its owning pointer.
    while (std::unique_ptr<PeerClientEvent> event = _sink.PopOldestEvent())
        events.push_back(*event);
    return events;
}

} // namespace engine_test
