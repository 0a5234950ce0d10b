// A peer's network profile and its own XML text, which travels as a text
// member of the rendezvous commands.
#include <cstring>

#include "XmlBindingH.h"
#include "messages/XmlDocument.h"

namespace {

const char* const kRootTag = "PeerProfile";

}  // namespace

PeerProfile::PeerProfile() : peerLocalNatCategory(0), peerBuildNumber(0) {}

PeerProfile::PeerProfile(const XmlSockAddr& tcpAddress, const XmlSockAddr& udpAddress, const char* macAddress,
                         unsigned int natCategory, unsigned int buildNumber)
    : peerLocalSockAddr(tcpAddress),
      peerLocalUdpAddr(udpAddress),
      peerLocalMacAddr(macAddress),
      peerLocalNatCategory(natCategory),
      peerBuildNumber(buildNumber) {}

const std::string& PeerProfile::ToXmlString() {
    // A plain class: the root carries no type attribute.
    _xmlText = writeXmlDocument(false, [this](struct soap* context) {
        soap_serialize(context);
        (void)soap_put(context, kRootTag, nullptr);
    });
    return _xmlText;
}

bool PeerProfile::FromXmlString(const char* text) {
    if (text == nullptr) {
        return false;
    }
    PeerProfile scratch;
    const bool success = readXmlDocument(reinterpret_cast<const unsigned char*>(text), std::strlen(text),
                                         [&scratch](struct soap* context) {
                                             return scratch.soap_get(context, kRootTag, nullptr) != nullptr;
                                         });
    if (success) {
        *this = scratch;
    }
    return success;
}
