// Constructors and copying of the peer, rendezvous and command messages.
#include "XmlBindingH.h"
#include "messages/OwnedList.h"

XmlSockAddr::XmlSockAddr() : ip(0), port(0) {}

Peer::Peer() = default;

// The screen name and location are the two parts that Peer::operator< compares, ignoring case.
Peer::Peer(const char* screenName, const char* location) : screenName(screenName), location(location) {}

Peer::~Peer() = default;

// Zeroes every numeric field; the peer itself has no constructor arguments here.
PeerState::PeerState()
    : databaseSignature(0),
      databaseRevision(0),
      peerLoad(0),
      connectionServerIP(0),
      connectionServerTCPPort(0),
      connectionServerUDPPort(0) {}

XPageRequest::XPageRequest() : _limit(0), _offset(0) {}

XmlCommand::XmlCommand()
    : TpnXml("XmlCommand"),
      commandType(XML_COMMAND_UNKNOWN),
      natCategory(0),
      connectionId(0),
      timeout(0),
      transportType(0),
      traversalBehavior(0) {}

XmlCommandListRequest::XmlCommandListRequest() : TpnXml("XmlCommandListRequest"), peerBuildNumber(0) {}

// activePeers starts absent and errorCode starts at XML_ERROR_OK.
XmlCommandListResponse::XmlCommandListResponse()
    : TpnXml("XmlCommandListResponse"), activePeers(nullptr), errorCode(XML_ERROR_OK) {}

XmlCommandListResponse::XmlCommandListResponse(const XmlCommandListResponse& other)
    : TpnXml(other), activePeers(copyOwnedList(other.activePeers)), errorCode(other.errorCode) {}

XmlCommandListResponse& XmlCommandListResponse::operator=(const XmlCommandListResponse& other) {
    TpnXml::operator=(other);
    // The source list is copied before the old list is deleted, so self-assignment keeps the
    // peers.
    assignOwnedList(activePeers, other.activePeers);
    errorCode = other.errorCode;
    return *this;
}

XmlCommandListResponse::~XmlCommandListResponse() {
    delete activePeers;
}

// Unlinks the reader's activePeers list from the soap context, so this response owns it and
// deletes it in its destructor.
void XmlCommandListResponse::AdoptReadLists(struct soap* context) {
    adoptReadList(context, activePeers);
}

// server starts false.
UdpResponse::UdpResponse() : TpnXml("UdpResponse"), server(false) {}

SendSessionKey::SendSessionKey() : TpnXml("SendSessionKey") {}
