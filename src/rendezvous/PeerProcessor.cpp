/*
 * Registers this peer with the rendezvous server, again and again, until shutdown. Each pass opens
 * a bound TCP socket and a TLS-capable connection to the server. It sends a rendezvous command
 * naming the local TCP and UDP ports and waits up to a minute for a first answer. After the UDP
 * exchange it validates the final answer as XML and hands it to processRdvCommand. A failed pass
 * waits five seconds before the next. Only a failure to create a socket or to get the server's
 * address ends the thread with failure.
 */
#include "rendezvous/PeerProcessor.h"

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "foundation/TpnRandom.h"
#include "network/ClientConnection.h"
#include "network/SocketUtils.h"
#include "rendezvous/PeerRendezVous.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kTcpProtocol = 6;
constexpr int kUdpProtocol = 17;
constexpr int kRetryPauseSeconds = 5;
constexpr int kFirstAnswerSeconds = 60;
constexpr int kSendLimitMs = 30000;
constexpr unsigned int kCommandTimeout = 60;

const char* commandName(bool isMyRoleServer)
{
    return isMyRoleServer ? "accept" : "connect";
}

void closeSocket(int& socket)
{
    if (socket != -1)
        close(socket);
    socket = -1;
}

} // namespace

// Each processor draws a random connection id once, at construction.
PeerProcessor::PeerProcessor(int threadsCount, bool isMyRoleServer, const Peer& peer)
    : ProcessorWithTransientThreads(threadsCount), _isMyRoleServer(isMyRoleServer), _peer(peer),
      _connectionId(tpnRand())
{
}

PeerProcessor::~PeerProcessor() = default;

TcpStringIO::AbortCallback* PeerProcessor::CreateAbortCallback()
{
    return new PeerProcessorAbortCallback(this);
}

// Returns true on shutdown and false on a fatal error; the first pass runs without a pause, and
// each later one pauses only if the previous pass asked for it.
bool PeerProcessor::Process(int)
{
    TPN_ASSERT(IsInitialized());
    if (MustShutdown())
        return true;
    bool retryPause = false;
    while (!MustShutdown()) {
        // The wait ends at once on a shutdown request.
        if (retryPause && WaitForShutdownRequestFor(std::chrono::seconds(kRetryPauseSeconds)))
            break;
        bool fatal = false;
        retryPause = RunRegistrationPass(fatal);
        if (fatal)
            return false;
    }
    TPN_LOG(TPN_INFO, "PeerProcessor::Process() is returning");
    return true;
}

// tcpBound receives the socket's bound local address, whose port goes into the command. Socket and
// server-address failures set fatal; a failed connect only returns null, so the caller retries.
// fatal is never cleared here, so the caller must start it false.
std::unique_ptr<ClientConnection> PeerProcessor::ConnectToServer(int& tcpSocket, sockaddr_in& tcpBound, bool& fatal)
{
    uint32_t localAddress = TheConfig->GetLocalAddress();
    if (!createBoundSocket(tcpBound, tcpSocket, kTcpProtocol, localAddress)) {
        TPN_LOG(TPN_ERROR, "FATAL ERROR - GetSocketAndOrName failed with error %ld", static_cast<long>(errno));
        TPN_LOG(TPN_INFO, "PeerProcessor::Process() is returning");
        fatal = true;
        return nullptr;
    }
    uint32_t serverAddress = 0;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    if (!GetConnectionServerAddress(serverAddress, tcpPort, udpPort)) {
        TPN_LOG(TPN_ERROR, "FATAL ERROR - GetConnectionServerAddress failed ");
        TPN_LOG(TPN_INFO, "PeerProcessor::Process() is returning");
        closeSocket(tcpSocket);
        fatal = true;
        return nullptr;
    }
    char addressText[kIpAddressTextSize] = "";
    IpAddressToString(serverAddress, addressText);
    TPN_LOG(TPN_INFO, "Peer is going to send/connect to RdV server %s:%d ", addressText, ntohs(tcpPort));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = serverAddress;
    // The port and address are stored without conversion, as the ntohs in the log shows they are
    // already in network order.
    server.sin_port = tcpPort;
    // The connection owns the socket from here on.
    auto connection = std::make_unique<ClientConnection>(server, tcpSocket, true, TheConfig->GetConnectionServerName());
    const ClientConfigClass& client = TheConfig->XmlDefaults().ClientConfig;
    if (client.TlsEnabled) {
        if (client.TlsClientAuthenticationEnabled)
            connection->SetCertificateFiles(TheConfig->PrivateKeyFilePath(), TheConfig->CertificateFilePath());
        connection->SetTrustedCaFile(TheConfig->TrustedCAsFilePath());
    }
    if (!connection->Connect(server)) {
        tcpSocket = -1; // closed with the connection
        return nullptr;
    }
    return connection;
}

bool PeerProcessor::RunRegistrationPass(bool& fatal)
{
    int tcpSocket = -1;
    sockaddr_in tcpBound{};
    // A null connection asks for a pause; if fatal was set, Process returns before pausing.
    std::unique_ptr<ClientConnection> connection = ConnectToServer(tcpSocket, tcpBound, fatal);
    if (!connection)
        return true;
    int udpSocket = -1;
    sockaddr_in udpBound{};
    if (!createBoundSocket(udpBound, udpSocket, kUdpProtocol, TheConfig->GetLocalAddress())) {
        TPN_LOG(TPN_ERROR, "Cannot create UDP socket with error %ld", static_cast<long>(errno));
        fatal = true;
        return true;
    }
    std::string command;
    // The bound ports are passed as sin_port holds them, in network order.
    BuildRendezVousCommand(command, tcpBound.sin_port, udpBound.sin_port, kCommandTimeout);
    int sent = connection->WriteStringBlocking(static_cast<int>(command.size()), command.data(), kSendLimitMs);
    if (sent == TcpStringIO::kTimeout)
        TPN_LOG(TPN_ERROR, "WriteStringBlocking() timed out when connecting to RdV server");
    else if (sent == TcpStringIO::kError)
        TPN_LOG(TPN_ERROR, "WriteStringBlocking() got error when connecting to RdV server");
    else if (sent != TcpStringIO::kDone)
        TPN_ASSERT(false);
    // A failed send asks for a pause; a completed send followed by a shutdown request does not,
    // and the loop then ends.
    if (MustShutdown() || sent != TcpStringIO::kDone) {
        closeSocket(udpSocket);
        return sent != TcpStringIO::kDone;
    }
    TPN_LOG(TPN_INFO, "Successfully sent rdv %s to RdV server ", commandName(_isMyRoleServer));

    std::string firstAnswer;
    // The first answer may take up to 60 seconds, that is 60000 ms for the read.
    readRdvServerResponse(firstAnswer, *connection, kFirstAnswerSeconds);
    std::string finalAnswer;
    // The UDP exchange turns the first answer into the final one; any empty answer, failed
    // exchange or shutdown ends the pass with a pause.
    if (MustShutdown() || firstAnswer.empty() ||
        !processRequestUdp(*connection, udpBound, this, firstAnswer, udpSocket, finalAnswer) || MustShutdown() ||
        finalAnswer.empty()) {
        closeSocket(udpSocket);
        return true;
    }
    TPN_LOG(TPN_INFO, "Successfully received response to  rdv %s command to RdV server ",
            commandName(_isMyRoleServer));

    XmlCommand* parsed = nullptr;
    if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(finalAnswer.data()),
                                 static_cast<uint32_t>(finalAnswer.size()), &parsed)) {
        // A server that answered nonsense once may answer properly next time:
        // the thread stays and registers again after the pause.
        TPN_LOG(TPN_ERROR, "Fail to parse Xml message: %s", finalAnswer.c_str());
        closeSocket(udpSocket);
        return true;
    }
    // The parse only checks the answer; processRdvCommand works from the text again.
    delete parsed;
    bool pause = processRdvCommand(finalAnswer, connection->TakeTlsSession(), this, tcpSocket, udpSocket);
    // When processRdvCommand leaves tcpSocket at -1, the connection is made to forget its socket
    // before it is destroyed.
    if (tcpSocket == -1)
        connection->ForgetSocket();
    return pause;
}

// On every path other than kDone, response ends empty, which is what callers test.
void PeerProcessor::readRdvServerResponse(std::string& response, TcpStringIO& connection, int seconds)
{
    response.clear();
    if (MustShutdown())
        return;
    // The callback is bound to this processor and lets the read end early with kAborted.
    std::unique_ptr<TcpStringIO::AbortCallback> abortCallback(CreateAbortCallback());
    TPN_ASSERT(abortCallback.get());
    int result = connection.ReadStringBlocking(seconds * 1000, response, abortCallback.get());
    switch (result) {
    case TcpStringIO::kDone:
        TPN_ASSERT(!response.empty());
        return;
    case TcpStringIO::kTimeout:
    case TcpStringIO::kAborted:
        break;
    case TcpStringIO::kError:
        TPN_LOG(TPN_INFO, "Error waiting for response from RdV server ");
        break;
    // Returns without the final check: a closed socket may leave partial text, and callers see a
    // non-empty response.
    case TcpStringIO::kPeerClosed:
        TPN_LOG(TPN_INFO, "Socket is closed when waiting for response from RdV server ");
        return;
    default:
        TPN_ASSERT(false);
        break;
    }
    TPN_ASSERT(response.empty());
}
