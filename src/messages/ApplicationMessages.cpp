// Constructors and copying of the application API, event and statistics
// messages.
#include "XmlBindingH.h"
#include "messages/OwnedList.h"

HttpXmlPeer::HttpXmlPeer() : id(0) {}

HttpXmlPeerList::HttpXmlPeerList() : TpnXml("HttpXmlPeerList"), peers(nullptr) {}

// The copy gets a list of its own, or none if other has none, because each object's destructor
// deletes its own peers.
HttpXmlPeerList::HttpXmlPeerList(const HttpXmlPeerList& other) : TpnXml(other), peers(copyOwnedList(other.peers)) {}

HttpXmlPeerList& HttpXmlPeerList::operator=(const HttpXmlPeerList& other) {
    TpnXml::operator=(other);
    // assignOwnedList copies other's list before deleting the old one, so self-assignment keeps
    // the list.
    assignOwnedList(peers, other.peers);
    return *this;
}

HttpXmlPeerList::~HttpXmlPeerList() {
    delete peers;
}

// Called after a read: the peer list allocated by the reader is unlinked from the soap context, so
// this message alone owns it and deletes it.
void HttpXmlPeerList::AdoptReadLists(struct soap* context) {
    adoptReadList(context, peers);
}

// Its message name differs from the class name (lower-case l).
HttpXPlayList::HttpXPlayList() : TpnXml("HttpXPlaylist"), id(0) {}

// Its message name differs from the class name (no X).
HttpXPlayLists::HttpXPlayLists() : TpnXml("HttpPlayLists"), playlists(nullptr) {}

// Same ownership rule as HttpXmlPeerList: the copy owns a separate playlists list or none.
HttpXPlayLists::HttpXPlayLists(const HttpXPlayLists& other)
    : TpnXml(other), playlists(copyOwnedList(other.playlists)) {}

HttpXPlayLists& HttpXPlayLists::operator=(const HttpXPlayLists& other) {
    TpnXml::operator=(other);
    assignOwnedList(playlists, other.playlists);
    return *this;
}

HttpXPlayLists::~HttpXPlayLists() {
    delete playlists;
}

void HttpXPlayLists::AdoptReadLists(struct soap* context) {
    adoptReadList(context, playlists);
}

PeerStats::PeerStats() : peerId(0), peerLoad(0) {}

Stats::Stats() : TpnXml("Stats"), numberOfFiles(0), peerStats(nullptr) {}

Stats::Stats(const Stats& other)
    : TpnXml(other), numberOfFiles(other.numberOfFiles), peerStats(copyOwnedList(other.peerStats)) {}

Stats& Stats::operator=(const Stats& other) {
    TpnXml::operator=(other);
    numberOfFiles = other.numberOfFiles;
    assignOwnedList(peerStats, other.peerStats);
    return *this;
}

Stats::~Stats() {
    delete peerStats;
}

// After this the peerStats list belongs to the Stats object and is deleted in its destructor, not
// with the context.
void Stats::AdoptReadLists(struct soap* context) {
    adoptReadList(context, peerStats);
}

// A default event has the undefined type and an empty parameter.
PeerClientEvent::PeerClientEvent() : PeerClientEvent(PEER_CLIENT_EVENT_TYPE_UNDEFINED, "") {}

PeerClientEvent::PeerClientEvent(enum PeerClientEventType type, const char* param)
    : TpnXml("PeerClientEvent"), type(type), param(param) {}
