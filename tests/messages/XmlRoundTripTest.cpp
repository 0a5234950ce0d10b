// Every message class, filled with values other than its initial ones,
// through the text, gzip and encrypted forms and back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "XmlTestSupport.h"

namespace {

using xml_test::Bytes;
using xml_test::ToText;

// Builds a Peer through its two-argument constructor.
Peer MakePeer(const char* screenName, const char* location) {
    return Peer(screenName, location);
}

// Fills only ip and port of a default address.
XmlSockAddr MakeAddress(unsigned int ip, unsigned short port) {
    XmlSockAddr address;
    address.ip = ip;
    address.port = port;
    return address;
}

// The signature is negative, and every member set here has a non-initial value. A member that the
// writer or reader drops therefore shows up as a difference in the compared text.
PeerState MakeState() {
    PeerState state;
    state.databaseSignature = -12345;
    state.databaseRevision = 77;
    state.peerLoad = 3;
    state.connectionServerIP = 167772161;
    state.connectionServerTCPPort = 443;
    state.connectionServerUDPPort = 9100;
    return state;
}

// The texts carry markup characters, quotes, control characters and multibyte UTF-8, so that
// escaping and decoding are exercised. The numbers differ from their initial values so that each
// one is checked.
XMusic MakeMusic() {
    XMusic music;
    music.transcodingtype = XFILE_TRANSCODING_EXPECTED;
    music.channels = 1;
    music.kind = 7;
    music.name = "Caf\xc3\xa9 <live> & \"more\"";
    music.album = "\xe6\xbc\xa2\xe5\xad\x97";
    music.artist = "Line\none\r\ttab";
    music.composer = "composer";
    music.comment = "comment";
    music.description = "description";
    music.genre = "genre";
    music.year = 1999;
    music.time = 215000;
    music.starttime = 1;
    music.stoptime = 2;
    music.trackcount = 12;
    music.tracknumber = 3;
    music.disccount = 2;
    music.discnumber = 1;
    music.compilation = 1;
    music.bitrate = 320;
    music.samplerate = 44100;
    music.userrating = 100;
    music.bpm = 128;
    music.eqpreset = "Rock";
    music.relativevolume = 255;
    music.datakind = 4;
    music.dataurl = "http://example.invalid/\xf0\x9f\x8e\xb5";
    return music;
}

// size is the largest 32-bit unsigned value. music is filled so that the nested object takes part
// in the comparison too.
XFile MakeFile(unsigned int id) {
    XFile file;
    file.id = id;
    file.displayPath = {"Music", "Artist", "Album"};
    file.displayName = "Track.m4a";
    file.isFolder = false;
    file.size = 4294967295u;
    file.dateCreated = 1000;
    file.dateModified = 2000;
    file.fileType = FILETYPE_ALAC;
    file.usage = XFILE_USAGE_SMALL_ALBUM_ART_FOR_DIRECTORY_CONTENT;
    file.isMusic = true;
    file.music = MakeMusic();
    return file;
}

XPlaylist MakePlaylist(unsigned int id) {
    XPlaylist playlist;
    playlist.id = id;
    playlist.name = "Favourites";
    return playlist;
}

XPlaylistItem MakePlaylistItem(unsigned int id) {
    XPlaylistItem item;
    item.id = id;
    item.playlistId = 4;
    item.fileId = 5;
    return item;
}

// Fills the list of file types and the rate and bandwidth members with non-initial values.
ClientSupportProfile MakeProfile() {
    ClientSupportProfile profile;
    profile.fileFormatsSupported = {FILETYPE_MP3, FILETYPE_WMA, FILETYPE_ALAC};
    profile.bitRateThreshold = 192;
    profile.requestedBitRate = 128;
    profile.vbrSupported = true;
    profile.bandwidthAvailable = 1000;
    profile.bandwidthUsed = 10;
    return profile;
}

// Pairs a name with a factory and two parsers typed for one message class. This lets the
// parameterized tests stay untyped and hold each object as a TpnXml.
struct RoundTripCase {
    const char* name;
    std::function<std::unique_ptr<TpnXml>()> make;
    // Parses bytes as the case's class; null on failure.
    std::function<std::unique_ptr<TpnXml>(const XmlBuffer&)> parse;
    // Works like parse, but for the encrypted form, and takes the session key.
    std::function<std::unique_ptr<TpnXml>(const XmlBuffer&, const unsigned char*)> decryptAndParse;
};

// Builds a case for class T. make copies the factory's value into a heap T. Each parser checks
// that its bool result agrees with whether an object came back, then hands the object to a
// unique_ptr.
template <class T>
RoundTripCase Case(const char* name, std::function<T()> make) {
    return RoundTripCase{
        name,
        [make] { return std::unique_ptr<TpnXml>(new T(make())); },
        [](const XmlBuffer& buffer) {
            // parsed starts null, so a call that returns true without producing an object fails
            // the check below.
            T* parsed = nullptr;
            const bool ok = TpnXml::ParseFromBuffer(buffer.data, buffer.size, &parsed);
            EXPECT_EQ(ok, parsed != nullptr);
            return std::unique_ptr<TpnXml>(parsed);
        },
        [](const XmlBuffer& buffer, const unsigned char* key) {
            T* parsed = nullptr;
            const bool ok = TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size, key, &parsed);
            EXPECT_EQ(ok, parsed != nullptr);
            return std::unique_ptr<TpnXml>(parsed);
        }};
}

// There is one case per message class. Each is filled with values other than its initial ones, so
// a member that fails to round-trip changes the compared text.
std::vector<RoundTripCase> AllMessageClasses() {
    return {
        Case<XmlCommand>("XmlCommand",
                         [] {
                             XmlCommand command;
                             command.commandType = XML_COMMAND_RDV;
                             command.aPeer = MakePeer("anna", "Laptop");
                             command.me = MakePeer("bob", "Desk");
                             command.password = "secret&<>";
                             // The empty name checks that an empty string survives inside a list.
                             command.buddies = {"anna", "carl", ""};
                             command.peerServerSockAddr = MakeAddress(3232235778u, 9100);
                             // A whole XML document held as text must be escaped on writing and
                             // restored on reading.
                             command.peerServerProfile = "<?xml version=\"1.0\"?>\n<PeerProfile/>";
                             command.peerClientSockAddr = MakeAddress(167772161u, 65535);
                             command.peerClientProfile = "client profile";
                             command.natCategory = 3;
                             // connectionId and traversalBehavior sit at the top of the 32-bit
                             // unsigned range.
                             command.connectionId = 4294967295u;
                             command.timeout = 60;
                             command.udpToken = "token";
                             command.transportType = 2;
                             command.traversalBehavior = 4294967295u;
                             command.peerServerState = MakeState();
                             command.sessionKey = std::string(64, 'a');
                             return command;
                         }),
        Case<XmlCommandListRequest>("XmlCommandListRequest",
                                    [] {
                                        XmlCommandListRequest request;
                                        request.peer = MakePeer("anna", "Laptop");
                                        request.password = "pw";
                                        request.buddies = {"bob", "carl"};
                                        request.peerBuildNumber = 920;
                                        return request;
                                    }),
        Case<XmlCommandListResponse>("XmlCommandListResponse",
                                     [] {
                                         XmlCommandListResponse response;
                                         PeerWithState entry;
                                         entry.peer = MakePeer("bob", "Desk");
                                         entry.peerState = MakeState();
                                         // Two equal entries check that a list keeps duplicates
                                         // and its length.
                                         response.activePeers = new std::vector<PeerWithState>{entry, entry};
                                         response.errorCode = XML_INVALID_PEER_VERSION;
                                         return response;
                                     }),
        Case<UdpResponse>("UdpResponse",
                          [] {
                              UdpResponse response;
                              response.udpToken = "t0k3n";
                              response.server = true;
                              response.profile = "profile text";
                              return response;
                          }),
        Case<SendSessionKey>("SendSessionKey",
                             [] {
                                 SendSessionKey key;
                                 key.encryptedSessionKey = "00ff";
                                 return key;
                             }),
        Case<XMusic>("XMusic", MakeMusic),
        Case<XFile>("XFile", [] { return MakeFile(9); }),
        Case<XPlaylist>("XPlaylist", [] { return MakePlaylist(3); }),
        Case<XPlaylistItem>("XPlaylistItem", [] { return MakePlaylistItem(8); }),
        Case<XFileSet>("XFileSet",
                       [] {
                           XFileSet set;
                           set.server = MakePeer("anna", "Laptop");
                           set.revision = 42;
                           set.files = new std::vector<XFile>{MakeFile(1), MakeFile(2)};
                           return set;
                       }),
        Case<XFileSetDelta>("XFileSetDelta",
                            [] {
                                XFileSetDelta delta;
                                delta.server = MakePeer("anna", "Laptop");
                                delta.databaseSignature = -7;
                                delta.fromRevision = 3;
                                delta.toRevision = 9;
                                delta.hasMoreDelta = true;
                                // Each of the six optional lists is non-null here, unlike the
                                // empty-list reader test, where they read back as null.
                                delta.addedFiles = new std::vector<XFile>{MakeFile(1), MakeFile(2)};
                                delta.deletedFileIds = new std::vector<unsigned int>{4, 5};
                                delta.addedPlaylists = new std::vector<XPlaylist>{MakePlaylist(6)};
                                delta.deletedPlaylistIds = new std::vector<unsigned int>{7};
                                delta.addedPlaylistItems = new std::vector<XPlaylistItem>{MakePlaylistItem(8)};
                                delta.deletedPlaylistItemIds = new std::vector<unsigned int>{9, 10, 11};
                                return delta;
                            }),
        Case<XRequestDatabase>("XRequestDatabase", [] { return XRequestDatabase(12); }),
        Case<XRequestFile>("XRequestFile",
                           [] {
                               XRequestFile request(1, 2, XREQUEST_TYPE_WINAMP, 4096);
                               request.offsetInSeconds = 30;
                               return request;
                           }),
        Case<XRequestFileWithProfile>("XRequestFileWithProfile",
                                      [] { return XRequestFileWithProfile(MakeProfile(), 1, 2, 3, 4); }),
        Case<XResponseFile>("XResponseFile",
                            [] {
                                XResponseFile response;
                                response.error = XRESPONSE_FILE_ERROR_INVALID_OFFSET;
                                response.requestId = 1;
                                response.fileId = 2;
                                response.transcoded = true;
                                response.fileSize = 3;
                                response.offsetInSeconds = 4;
                                response.offsetInBytes = 5;
                                response.length = 6;
                                response.isEof = true;
                                return response;
                            }),
        Case<HttpXmlPeerList>("HttpXmlPeerList",
                              [] {
                                  HttpXmlPeerList list;
                                  HttpXmlPeer peer;
                                  peer.screenName = "anna";
                                  peer.location = "Laptop";
                                  peer.id = 17;
                                  list.peers = new std::vector<HttpXmlPeer>{peer};
                                  return list;
                              }),
        Case<HttpXPlayList>("HttpXPlayList",
                            [] {
                                HttpXPlayList playlist;
                                playlist.id = 5;
                                playlist.name = "Road trip";
                                return playlist;
                            }),
        Case<HttpXPlayLists>("HttpXPlayLists",
                             [] {
                                 HttpXPlayLists lists;
                                 HttpXPlayList playlist;
                                 playlist.id = 5;
                                 playlist.name = "Road trip";
                                 lists.playlists = new std::vector<HttpXPlayList>{playlist, playlist};
                                 return lists;
                             }),
        Case<Stats>("Stats",
                    [] {
                        Stats stats;
                        stats.numberOfFiles = 1234;
                        PeerStats entry;
                        entry.peer = MakePeer("anna", "Laptop");
                        entry.peerId = 3;
                        // A negative load checks that a signed value survives.
                        entry.peerLoad = -2;
                        stats.peerStats = new std::vector<PeerStats>{entry};
                        return stats;
                    }),
        Case<PeerClientEvent>("PeerClientEvent",
                              [] { return PeerClientEvent(PEER_CLIENT_EVENT_TYPE_NEW_PEER, "anna - Laptop"); }),
    };
}

// A fixture that gives every round-trip test the same key, sized by kSessionKeySize, for both
// writing and reading.
class RoundTrip : public testing::TestWithParam<RoundTripCase> {
protected:
    const unsigned char* Key() const { return _key; }

private:
    unsigned char _key[TpnXml::kSessionKeySize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
};

// Equal documents mean equal members: every member is always written.
TEST_P(RoundTrip, TextForm) {
    // make builds a fresh object for each test, so the forms share no state.
    const std::unique_ptr<TpnXml> original = GetParam().make();
    XmlBuffer buffer;
    buffer.isText = true;
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, *original));
    // The text form ends with its zero byte, and the reader must accept the buffer with that byte
    // included.
    EXPECT_EQ('\0', buffer.data[buffer.size - 1]);
    const std::unique_ptr<TpnXml> parsed = GetParam().parse(buffer);
    // The buffer is freed before the parsed object is used, so the object must not depend on it.
    delete[] buffer.data;
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(ToText(*original), ToText(*parsed));
}

TEST_P(RoundTrip, GzipForm) {
    const std::unique_ptr<TpnXml> original = GetParam().make();
    XmlBuffer buffer;
    buffer.isText = false;
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, *original));
    // The compressed form starts with a fixed ten-byte gzip header: the deflate method, no flags
    // and no modification time. Equal messages therefore get equal headers.
    EXPECT_EQ(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10), Bytes(buffer).substr(0, 10));
    const std::unique_ptr<TpnXml> parsed = GetParam().parse(buffer);
    delete[] buffer.data;
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(ToText(*original), ToText(*parsed));
}

TEST_P(RoundTrip, EncryptedForms) {
    const std::unique_ptr<TpnXml> original = GetParam().make();
    // Both the text and the compressed forms are encrypted, and each is decrypted with the same
    // key it was written with.
    for (const bool isText : {true, false}) {
        XmlBuffer buffer;
        buffer.isText = isText;
        ASSERT_TRUE(TpnXml::SerializeAndEncryptToBuffer(*original, Key(), buffer));
        // The encrypted length must be a whole number of 16-byte blocks for either form.
        EXPECT_EQ(0u, buffer.size % 16);
        const std::unique_ptr<TpnXml> parsed = GetParam().decryptAndParse(buffer, Key());
        delete[] buffer.data;
        ASSERT_NE(nullptr, parsed);
        EXPECT_EQ(ToText(*original), ToText(*parsed));
    }
}

// Each case's name becomes the test's name, so a failure points straight at the message class.
INSTANTIATE_TEST_SUITE_P(EveryMessageClass, RoundTrip, testing::ValuesIn(AllMessageClasses()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

}  // namespace
