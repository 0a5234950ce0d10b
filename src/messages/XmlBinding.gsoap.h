// Declarations of every XML binding class, read by soapcpp2 to generate the
// serializers (XmlBindingStub.h, XmlBindingH.h, XmlBindingC.cpp in the build
// tree). Members are declared in the order in which they are written. A
// member's XML name is its C++ name with each "_" turned into "-".
//
// Header initialisers are copied into the generated reset routine
// (soap_default); constructors give the other initial values.

#import "stlvector.h"
#include <netinet/in.h>
#include "messages/TpnXml.h"
#include "XmlEnums.h"

// Needed only by the XmlSockAddr constructor below; no member has this type, so nothing of it is
// serialised.
struct sockaddr_in;

// Texts are byte strings holding UTF-8; they have serializers of their own
// (see XmlTextSerializer.cpp).
extern typedef std::string TpnText;
// extern tells soapcpp2 the type is defined elsewhere, so the generated code uses that definition
// and its own serializer instead of redeclaring it.
extern typedef std::string TpnMessageName;

// 32 bits wide on every platform, whatever the XSD name says.
typedef unsigned int xsd__unsignedLong;

// The C++ definitions of these enumerations (XmlEnums.h, with an int
// underlying type) are generated from this list by GenerateXmlEnums.cmake.
volatile enum XResponseFileError {
    // volatile on each enumeration keeps soapcpp2 from redefining the type that XmlEnums.h
    // supplies; values are written by name with "_" turned into "-", so
    // XRESPONSE_FILE_ERROR_CANNOT_OPEN is written XRESPONSE-FILE-ERROR-CANNOT-OPEN.
    XRESPONSE_FILE_ERROR_OK = 0,
    XRESPONSE_FILE_ERROR_INVALID_FILE_ID = 10,
    XRESPONSE_FILE_ERROR_INVALID_OFFSET = 20,
    XRESPONSE_FILE_ERROR_CANNOT_OPEN = 30,
    XRESPONSE_FILE_ERROR_UNKNOWN = 1000
};

volatile enum XRequestType {
    // XRequestFile.requestType holds one of these, and its four-argument constructor sets it
    // directly.
    XREQUEST_TYPE_RAW = 0,
    XREQUEST_TYPE_ITUNES = 16,
    XREQUEST_TYPE_WINAMP = 32,
    XREQUEST_TYPE_EDGE64K = 64
};

volatile enum XFileTranscoding {
    // XMusic.transcodingtype holds one of these; values 0 to 4 are kinds of no transcoding, and 10
    // is the only transcoding value.
    XFILE_NO_TRANSCODING = 0,
    XFILE_NO_TRANSCODING_SERVER = 1,
    XFILE_NO_TRANSCODING_DRM_PLAY = 2,
    XFILE_NO_TRANSCODING_HIDE = 3,
    XFILE_NO_TRANSCODING_BITRATE = 4,
    XFILE_TRANSCODING_EXPECTED = 10
};

volatile enum XFileUsage {
    // XFile.usage holds one of these.
    XFILE_USAGE_NONE = 0,
    XFILE_USAGE_SMALL_ALBUM_ART_FOR_DIRECTORY_CONTENT = 1
};

// ALAC found inside an MPEG-4 file is written "7" (the first entry with that
// value); "FILETYPE-ALAC" is accepted when reading.
volatile enum XFileType {
    // The underlying int holds -1, the one negative value among these enumerations.
    FILETYPE_INVALID = -1,
    FILETYPE_UNKNOWN = 0,
    FILETYPE_FOLDER = 1,
    FILETYPE_M4P = 2,
    FILETYPE_M4V = 3,
    FILETYPE_M4A = 4,
    FILETYPE_MP3 = 5,
    FILETYPE_WMA = 6,
    // A double-underscore enumerator is written as the text after it, here "7"; being the first
    // with value 7, it is the name the writer uses for that value.
    XFileType__7 = 7,
    // Same value as the line above, so an ALAC file goes out as "7" and this name matters only
    // when reading.
    FILETYPE_ALAC = 7,
    FILETYPE_FLAC = 8,
    FILETYPE_OGGVORBIS = 9,
    FILETYPE_AACPLUS = 10,
    FILETYPE_AIFF = 11,
    FILETYPE_WAV = 12,
    FILETYPE_MP2 = 13
};

volatile enum XRequestMaxFileRatio {
    // The single enumerator shares the type's name, so 32767 is the type's only named value.
    XRequestMaxFileRatio = 32767
};

volatile enum PeerClientEventType {
    PEER_CLIENT_EVENT_TYPE_UNDEFINED = 0,
    // PeerClientEvent.type holds one of these; the values leave gaps between 0, 10 to 11, 20 to 22
    // and 100.
    PEER_CLIENT_EVENT_TYPE_PEER_ONLINE = 10,
    PEER_CLIENT_EVENT_TYPE_NEW_PEER = 11,
    PEER_CLIENT_EVENT_TYPE_RECENT_BIT_PER_SECOND = 20,
    PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR = 21,
    PEER_CLIENT_CS_PEER_VERION_NUMBER_ERROR = 22,
    PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED = 100
};

volatile enum XmlErrorCode {
    // XmlCommandListResponse.errorCode holds one of these.
    XML_ERROR_OK = 0,
    XML_AUTHENTICATION_ERROR = 1,
    XML_INVALID_PEER_VERSION = 2
};

volatile enum XmlCommandType {
    // XmlCommand.commandType holds one of these; the builders send ACCEPT and CONNECT.
    XML_COMMAND_UNKNOWN = 0,
    XML_COMMAND_RDV = 1,
    XML_COMMAND_PING = 2,
    XML_COMMAND_ACK = 3,
    XML_COMMAND_ACCEPT = 4,
    XML_COMMAND_CONNECT = 5,
    XML_COMMAND_REQUEST_UDP = 6
};

// The base of every message class; defined in messages/TpnXml.h.
volatile class TpnXml {
public:
    // Only this member is declared, so it is the one thing soapcpp2 serialises for the base in
    // every derived message.
    TpnMessageName xml_message_name;
};

// ---- Peer, rendezvous and command messages ----

// An IPv4 socket address in host byte order.
class XmlSockAddr {
public:
    unsigned int ip;
    unsigned short port;
    XmlSockAddr();
    XmlSockAddr(const struct sockaddr_in& address);
};

// A plain class, not a TpnXml, so it carries no message name; commands, file sets and statistics
// embed it, and HttpXmlPeer derives from it.
class Peer {
public:
    TpnText screenName;
    TpnText location;
    Peer();
    Peer(const char* screenName, const char* location);
    virtual ~Peer();
    std::string GetDisplayName() const;
    bool operator<(const Peer& other) const;
};

class PeerState {
public:
    // The builders fill only the first three members of this class, and only in
    // BuildXmlCommandAccept, through peerServerState.
    int databaseSignature;
    unsigned int databaseRevision;
    unsigned int peerLoad;
    int connectionServerIP;
    int connectionServerTCPPort;
    int connectionServerUDPPort;
    PeerState();
};

// The element type of XmlCommandListResponse.activePeers.
class PeerWithState {
public:
    Peer peer;
    PeerState peerState;
};

class PeerProfile {
public:
    // In profiles made by the builders both addresses share one IP, and only the ports differ.
    XmlSockAddr peerLocalSockAddr;
    XmlSockAddr peerLocalUdpAddr;
    // Holds the macAddress text the builder is given; no format is checked here.
    TpnText peerLocalMacAddr;
    // The builders put the same category here and in XmlCommand.natCategory.
    unsigned int peerLocalNatCategory;
    unsigned int peerBuildNumber;
private:
    // The profile's own document, filled by ToXmlString; never serialised.
    [ std::string _xmlText; ]
public:
    PeerProfile();
    PeerProfile(const XmlSockAddr& tcpAddress, const XmlSockAddr& udpAddress, const char* macAddress,
                unsigned int natCategory, unsigned int buildNumber);
    // Returns a reference to _xmlText, which the next call overwrites.
    const std::string& ToXmlString();
    // Parses into a scratch profile and assigns only on success, so a failed read leaves this
    // object unchanged.
    bool FromXmlString(const char* text);
};

class XPageRequest {
public:
    // Both members sit in the bracketed transient block, so soapcpp2 writes no XML member for this
    // class.
    [ int _limit; int _offset; ]
    XPageRequest();
};

// One class serves every command type: accept fills peerServerProfile and peerServerState, connect
// fills peerClientProfile and connectionId, and members a builder leaves alone keep their
// constructed values.
class XmlCommand : public TpnXml {
public:
    enum XmlCommandType commandType;
    // In an accept both aPeer and me are the sender; in a connect aPeer is the target and me the
    // sender.
    Peer aPeer;
    Peer me;
    TpnText password;
    // Written as one buddies element per entry, in vector order; an empty vector writes none.
    std::vector<TpnText> buddies;
    XmlSockAddr peerServerSockAddr;
    // A whole PeerProfile document carried as text, so its markup is escaped inside this element
    // rather than nested.
    TpnText peerServerProfile;
    XmlSockAddr peerClientSockAddr;
    TpnText peerClientProfile;
    unsigned int natCategory;
    // The 32-bit typedef matches the unsigned int connectionId the connect builder takes.
    xsd__unsignedLong connectionId;
    unsigned int timeout;
    TpnText udpToken;
    unsigned int transportType;
    unsigned int traversalBehavior;
    PeerState peerServerState;
    TpnText sessionKey;
    XmlCommand();
};

class XmlCommandListRequest : public TpnXml {
public:
    Peer peer;
    TpnText password;
    std::vector<TpnText> buddies;
    // BuildXmlCommandListRequest always sets this to kPeerBuildNumber, 920, whatever the caller's
    // build.
    unsigned int peerBuildNumber;
    XmlCommandListRequest();
};

class XmlCommandListResponse : public TpnXml {
public:
    // A pointer rather than a vector, so null means the list is absent; the reader allocates it in
    // the binding context, AdoptReadLists takes it over, and the class declares copy, assignment
    // and destructor because it owns the pointer.
    std::vector<PeerWithState>* activePeers;
    enum XmlErrorCode errorCode;
    XmlCommandListResponse();
    XmlCommandListResponse(const XmlCommandListResponse& other);
    XmlCommandListResponse& operator=(const XmlCommandListResponse& other);
    virtual ~XmlCommandListResponse();
    virtual void AdoptReadLists(struct soap* context);
};

class UdpResponse : public TpnXml {
public:
    TpnText udpToken;
    bool server;
    TpnText profile;
    UdpResponse();
};

class SendSessionKey : public TpnXml {
public:
    TpnText encryptedSessionKey;
    SendSessionKey();
};

// ---- Library and file-transfer messages ----

class XMusic : public TpnXml {
public:
    enum XFileTranscoding transcodingtype;
    // The only XMusic member with an initialiser, so soap_default resets it to 2 while the rest
    // take the generated reset values.
    unsigned short channels = 2;
    // unsigned char members are written as numbers from 0 to 255, not as characters.
    unsigned char kind;
    TpnText name;
    TpnText album;
    TpnText artist;
    TpnText composer;
    TpnText comment;
    TpnText description;
    TpnText genre;
    unsigned short year;
    unsigned int time;
    unsigned int starttime;
    unsigned int stoptime;
    unsigned short trackcount;
    unsigned short tracknumber;
    unsigned short disccount;
    unsigned short discnumber;
    unsigned char compilation;
    unsigned short bitrate;
    unsigned int samplerate;
    unsigned char userrating;
    unsigned short bpm;
    TpnText eqpreset;
    unsigned char relativevolume;
    unsigned char datakind;
    TpnText dataurl;
    XMusic();
};

class XFile : public TpnXml {
public:
    unsigned int id;
    std::vector<TpnText> displayPath;
    TpnText displayName;
    bool isFolder;
    unsigned int size;
    unsigned int dateCreated;
    unsigned int dateModified;
    enum XFileType fileType;
    enum XFileUsage usage;
    bool isMusic;
    // XMusic derives from TpnXml, so this nested element also carries its own xml-message-name
    // child.
    XMusic music;
    XFile();
};

class XPlaylist : public TpnXml {
public:
    unsigned int id;
    TpnText name;
    XPlaylist();
};

class XPlaylistItem : public TpnXml {
public:
    unsigned int id;
    unsigned int playlistId;
    unsigned int fileId;
    XPlaylistItem();
};

class XFileSet : public TpnXml {
public:
    Peer server;
    unsigned int revision;
    // An optional list like activePeers, null when absent and taken over after a read by
    // AdoptReadLists.
    std::vector<XFile>* files;
    XFileSet();
    XFileSet(const XFileSet& other);
    XFileSet& operator=(const XFileSet& other);
    virtual ~XFileSet();
    virtual void AdoptReadLists(struct soap* context);
};

class XFileSetDelta : public TpnXml {
public:
    Peer server;
    int databaseSignature;
    unsigned int fromRevision;
    unsigned int toRevision;
    bool hasMoreDelta;
    // This is the first of six optional lists, and each is null when absent and taken over after a
    // read.
    std::vector<XFile>* addedFiles;
    // Deletions carry only ids, while additions carry whole objects.
    std::vector<unsigned int>* deletedFileIds;
    std::vector<XPlaylist>* addedPlaylists;
    std::vector<unsigned int>* deletedPlaylistIds;
    std::vector<XPlaylistItem>* addedPlaylistItems;
    std::vector<unsigned int>* deletedPlaylistItemIds;
    XFileSetDelta();
    XFileSetDelta(const XFileSetDelta& other);
    XFileSetDelta& operator=(const XFileSetDelta& other);
    virtual ~XFileSetDelta();
    virtual void AdoptReadLists(struct soap* context);
};

class XRequestDatabase : public TpnXml {
public:
    unsigned int fromRevision;
    XRequestDatabase();
    XRequestDatabase(unsigned int fromRevision);
};

class XRequestFile : public TpnXml {
public:
    unsigned int requestId;
    unsigned int fileId;
    enum XRequestType requestType;
    unsigned int offsetInSeconds;
    // The four-argument constructor takes offsetInBytes but no seconds offset.
    unsigned int offsetInBytes;
    XRequestFile();
    XRequestFile(unsigned int requestId, unsigned int fileId, enum XRequestType requestType,
                 unsigned int offsetInBytes);
};

class ClientSupportProfile {
public:
    // Each supported format is written as its XFileType value, one element per entry.
    std::vector<enum XFileType> fileFormatsSupported;
    unsigned int bitRateThreshold;
    unsigned int requestedBitRate;
    bool vbrSupported;
    unsigned int bandwidthAvailable;
    unsigned int bandwidthUsed;
    ClientSupportProfile();
};

class XRequestFileWithProfile : public TpnXml {
public:
    unsigned int requestId;
    unsigned int fileId;
    unsigned int offsetInSeconds;
    unsigned int offsetInBytes;
    // The client profile is nested as a child element, unlike PeerProfile, which commands carry as
    // text.
    ClientSupportProfile profile;
    XRequestFileWithProfile();
    XRequestFileWithProfile(const ClientSupportProfile& profile, unsigned int requestId, unsigned int fileId,
                            unsigned int offsetInSeconds, unsigned int offsetInBytes);
};

class XResponseFile : public TpnXml {
public:
    enum XResponseFileError error;
    unsigned int requestId;
    unsigned int fileId;
    bool transcoded;
    unsigned int fileSize;
    unsigned int offsetInSeconds;
    unsigned int offsetInBytes;
    unsigned int length;
    bool isEof;
    XResponseFile();
};

// ---- Application API, event and statistics messages ----

class HttpXmlPeer : public Peer {
public:
    unsigned int id;
    HttpXmlPeer();
};

class HttpXmlPeerList : public TpnXml {
public:
    // An optional list, owned and adopted the same way as the other pointer lists.
    std::vector<HttpXmlPeer>* peers;
    HttpXmlPeerList();
    HttpXmlPeerList(const HttpXmlPeerList& other);
    HttpXmlPeerList& operator=(const HttpXmlPeerList& other);
    virtual ~HttpXmlPeerList();
    virtual void AdoptReadLists(struct soap* context);
};

class HttpXPlayList : public TpnXml {
public:
    unsigned int id;
    TpnText name;
    HttpXPlayList();
};

class HttpXPlayLists : public TpnXml {
public:
    // An optional list, owned and adopted the same way as the other pointer lists.
    std::vector<HttpXPlayList>* playlists;
    HttpXPlayLists();
    HttpXPlayLists(const HttpXPlayLists& other);
    HttpXPlayLists& operator=(const HttpXPlayLists& other);
    virtual ~HttpXPlayLists();
    virtual void AdoptReadLists(struct soap* context);
};

// A plain class used as the element type of Stats.peerStats.
class PeerStats {
public:
    Peer peer;
    unsigned int peerId;
    int peerLoad;
    PeerStats();
};

class Stats : public TpnXml {
public:
    int numberOfFiles;
    // An optional list, owned and adopted the same way as the other pointer lists.
    std::vector<PeerStats>* peerStats;
    Stats();
    Stats(const Stats& other);
    Stats& operator=(const Stats& other);
    virtual ~Stats();
    virtual void AdoptReadLists(struct soap* context);
};

class PeerClientEvent : public TpnXml {
public:
    enum PeerClientEventType type;
    TpnText param;
    PeerClientEvent();
    PeerClientEvent(enum PeerClientEventType type, const char* param);
};

// ---- Configuration document and buddy list ----
// The initialisers are the "unset" values a section read from config.xml
// starts from; ConfigXml's constructor gives the built-in values.

class StunServerConfig {
public:
    // No initialisers here, so a reset section has empty names and ports of 0.
    TpnText Name1;
    TpnText Name2;
    unsigned short Port1;
    unsigned short Port2;
};

class ConnectionServerConfig {
public:
    TpnText Name;
    unsigned short UdpPort;
    unsigned short TcpPort;
    // The thread counts start at 4 on reset, while the name and ports stay empty and 0.
    unsigned short TurnProcessorThreads = 4;
    unsigned short TlsAcceptProcessorThreads = 4;
    unsigned short TcpRendezVousProcessorThreads = 4;
    unsigned short UdpHolePunchProcessorThreads = 4;
    TpnText AgentXSocket;
};

class XmppServerConfig {
public:
    TpnText Name;
    unsigned short Port;
    TpnText Domain;
};

class SQLServerConfig {
public:
    TpnText Server;
    TpnText Database;
    TpnText User;
    TpnText Password;
};

class CommonConfigClass {
public:
    bool RunClient = true;
    bool RunServer = true;
    StunServerConfig StunServer;
    ConnectionServerConfig ConnectionServer;
    XmppServerConfig XmppServer;
    SQLServerConfig SQLServer;
    // 4294967295 is the largest 32-bit unsigned value, the unset marker these sections start from.
    unsigned int NetworkScanInterval = 4294967295;
};

class ServerConfigClass {
public:
    unsigned int RescanInterval = 4294967295;
    unsigned int MaxScanDelta = 4294967295;
    TpnText ITunesLibraryFile;
    TpnText WinampPlaylistDirectory;
};

class TlsConfig {
public:
    TpnText PrivateKeyFile;
    TpnText CertificateFile;
    TpnText TrustedCAsFile;
};

class ClientConfigClass {
public:
    unsigned short FirstDaapPort;
    unsigned short HttpPort;
    unsigned int PeerListUpdateInterval = 4294967295;
    unsigned int MaxContentCacheMBytes = 4294967295;
    unsigned int SppReceiveTimeout = 4294967295;
    // After a reset TLS starts enabled with client authentication off.
    bool TlsEnabled = true;
    bool TlsClientAuthenticationEnabled = false;
    TlsConfig Tls;
};

class InternalConfigClass {
public:
    // -1 marks these signed counts unset, as 4294967295 does the unsigned ones.
    int ClientStreamCount = -1;
    int ServerRegistrationCount = -1;
    int UdpPacketsToSend = -1;
};

// The root of config.xml is not a TpnXml, so the document carries no message name, only the four
// sections in this order.
class ConfigXml {
public:
    CommonConfigClass CommonConfig;
    ServerConfigClass ServerConfig;
    ClientConfigClass ClientConfig;
    InternalConfigClass InternalConfig;
};

class BuddyList {
public:
    // A buddy list document holds only repeated buddies elements.
    std::vector<TpnText> buddies;
};
