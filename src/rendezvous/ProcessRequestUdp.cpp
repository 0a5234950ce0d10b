// The UDP half of the dialogue: the probes that show the connection server
// this peer's public UDP address, then the long wait for the RDV.
#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "messages/XmlCommandBuilders.h"
#include "rendezvous/PeerProcessor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// The serving side waits this long for a buddy on one registration; its
// abort callback ends the wait sooner when its library changes.
constexpr int kRdvWaitSeconds = 30000;

// The UdpResponse text for the REQUEST-UDP `request`, without the text
// form's terminator; empty when it cannot be written.
std::string buildUdpResponse(const XmlCommand& request, const sockaddr_in& udpLocalAddress, bool isMyRoleServer)
{
    // The probe reports the port the UDP socket is bound to, together with the configured local
    // address in place of the bound address.
    sockaddr_in local = udpLocalAddress;
    local.sin_addr.s_addr = TheConfig->GetLocalAddress();
    TpnUtf8String mac;
    TheConfig->GetArpAddress(mac);
    const XmlSockAddr address(local);
    // The one address fills both address slots of the profile; the MAC text, NAT category and
    // build number come from the configuration and the program.
    PeerProfile profile(address, address, mac.c_str(),
                        static_cast<unsigned int>(TheConfig->GetNatCategory()), kPeerBuildNumber);
    UdpResponse response;
    response.udpToken = request.udpToken;
    response.server = isMyRoleServer;
    response.profile = profile.ToXmlString();
    XmlBuffer buffer;
    buffer.isText = true;
    // The text form's size counts a terminator, which the copy below leaves out. A size of 0 gives
    // an empty string, which the caller treats as a failure.
    if (!TpnXml::SerializeToBuffer(buffer, response))
        return {};
    // Takes the serialized bytes so that they are freed once the string copy has been made.
    std::unique_ptr<unsigned char[]> data(buffer.data);
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size > 0 ? buffer.size - 1 : 0);
}

} // namespace

bool processRequestUdp(TcpStringIO& connection, const sockaddr_in& udpLocalAddress, PeerProcessor* processor,
                       const std::string& firstAnswer, int& udpSocket, std::string& finalAnswer)
{
    finalAnswer.clear();
    // On shutdown, true is returned with an empty final answer, so the caller has nothing to act
    // on.
    if (processor->MustShutdown())
        return true;
    XmlCommand* parsed = nullptr;
    if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(firstAnswer.data()),
                                 static_cast<uint32_t>(firstAnswer.size()), &parsed)) {
        TPN_LOG(TPN_ERROR, "Fail to parse Xml message: %s", firstAnswer.c_str());
        return false;
    }
    std::unique_ptr<XmlCommand> command(parsed);
    // The server may answer with RDV at once, without asking for probes; that answer is passed on
    // unchanged as the final one.
    if (command->commandType == XML_COMMAND_RDV) {
        finalAnswer = firstAnswer;
        return true;
    }
    if (command->commandType != XML_COMMAND_REQUEST_UDP) {
        TPN_LOG(TPN_ERROR, "Incorrect XML command (Expecting Request UDP: %s", firstAnswer.c_str());
        return false;
    }
    std::string probe = buildUdpResponse(*command, udpLocalAddress, processor->IsMyRoleServer());
    if (probe.empty()) {
        TPN_LOG(TPN_ERROR, "Fail to serialize Xml message");
        return false;
    }
    uint32_t serverAddress = 0;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    // Without a connection-server address no probe can be aimed, so the first answer counts as
    // unusable.
    if (!processor->GetConnectionServerAddress(serverAddress, tcpPort, udpPort)) {
        TPN_LOG(TPN_ERROR, "FATAL ERROR - GetConnectionServerAddress failed ");
        return false;
    }
    // The probe count comes from configuration. With 0 or less no probe is sent, but the long wait
    // below still runs.
    int udpPacketsToSend = TheConfig->XmlDefaults().InternalConfig.UdpPacketsToSend;
    TPN_ASSERT(udpPacketsToSend > 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = serverAddress;
    // udpPort is already in network byte order, as GetConnectionServerAddress returns it, so there
    // is no htons here.
    server.sin_port = udpPort;
    // Each probe is the same datagram. The loop stops early on shutdown, or after a failed send
    // has closed the socket.
    for (int i = 0; i < udpPacketsToSend && !processor->MustShutdown() && udpSocket != -1; ++i) {
        ssize_t sent = sendto(udpSocket, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&server),
                              sizeof(server));
        if (sent < 0) {
            TPN_LOG(TPN_ERROR, "processRequestUdp: error in sendto(): %ld", static_cast<long>(errno));
        } else if (static_cast<size_t>(sent) != probe.size()) {
            TPN_LOG(TPN_ERROR, "processRequestUdp: sent only %d bytes instead of expected %d bytes",
                    static_cast<int>(sent), static_cast<int>(probe.size()));
        } else {
            TPN_LOG(TPN_INFO, "processRequestUdp sent successfully!");
            continue;
        }
        // Only reached after an error or a short send: the socket is closed and marked -1, and
        // processRdvCommand later drops any UDP or local-network rendezvous that would need it.
        close(udpSocket);
        udpSocket = -1;
    }
    connection.Reset();
    // A time-out, a failure or shutdown leave finalAnswer empty, yet true is still returned; the
    // caller tells an empty answer from an RDV.
    processor->readRdvServerResponse(finalAnswer, connection, kRdvWaitSeconds);
    return true;
}
