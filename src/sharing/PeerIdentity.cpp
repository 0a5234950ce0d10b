/*
 * Each helper reads TheConfig on every call and keeps nothing, so a changed preference or
 * buddies.xml shows at the next call.
 */
#include "sharing/PeerIdentity.h"

#include "config/PeerConfigManager.h"

#include <arpa/inet.h>

namespace {

// A failed GetUtf8StringValue gives an empty string rather than whatever value holds, which
// OwnPeer then passes to Peer unchanged.
std::string preferenceText(const char16_t* key)
{
    TpnUtf8String value;
    return TheConfig->Preferences().GetUtf8StringValue(key, value) ? value.ToStdString() : std::string();
}

} // namespace

Peer OwnPeer()
{
    return Peer(preferenceText(u"Account Name").c_str(), preferenceText(u"Peer Location").c_str());
}

std::string AccountPassword()
{
    TpnUtf8String value;
    return TheConfig->Preferences().GetEncryptedString(value) ? value.ToStdString() : std::string();
}

std::vector<std::string> BuddyNames()
{
    BuddyList list;
    TheConfig->LoadBuddyList(list);
    std::vector<std::string> names;
    for (const TpnText& buddy : list.buddies)
        names.emplace_back(buddy.c_str());
    return names;
}

std::string ArpAddressText()
{
    TpnUtf8String value;
    return TheConfig->GetArpAddress(value) ? value.ToStdString() : std::string();
}

void ConfiguredConnectionServer(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort)
{
    // A missing "Server Address" leaves stored at 0, so address comes out as 0.
    int stored = 0;
    (void)TheConfig->Preferences().GetIntValue(u"Server Address", stored);
    // Stored as the address bytes in memory order.
    address = static_cast<uint32_t>(stored);
    const ConnectionServerConfig& server = TheConfig->XmlDefaults().CommonConfig.ConnectionServer;
    // The configured ports are in host order; htons turns them into network order to match the
    // stored address bytes.
    tcpPort = htons(server.TcpPort);
    udpPort = htons(server.UdpPort);
}
