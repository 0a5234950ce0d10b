#include "ServerTestClient.h"

#include "foundation/TpnString.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tpn_test {

namespace {

// Fills in both the port and the loopback address in network byte order; port 0 lets the kernel
// pick a free port at bind.
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// The UDP socket is bound before any message is built, because UdpPort reads the port the kernel
// gave it. A failed Connect does not throw; its result is kept for Connected.
ServerTestClient::ServerTestClient(uint16_t tcpPort, const std::string& caFile, const std::string& serverName)
{
    _socket = socket(AF_INET, SOCK_STREAM, 0);
    _udpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = loopback(0);
    bind(_udpSocket, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    _connection = std::make_unique<ClientConnection>(loopback(tcpPort), _socket, true, serverName);
    if (!caFile.empty())
        _connection->SetTrustedCaFile(TpnUtf16String(TpnUtf8String(caFile.c_str())));
    _connected = _connection->Connect(loopback(tcpPort));
}

ServerTestClient::~ServerTestClient()
{
    Close();
    if (_udpSocket != -1)
        close(_udpSocket);
}

// Returns the port chosen when the constructor bound to port 0. SendAccept and SendConnect convert
// it back to network order with htons.
uint16_t ServerTestClient::UdpPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(_udpSocket, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Moving buffer.data into the unique_ptr and clearing the field frees the data even when the send
// fails, and leaves the caller's buffer with no pointer to freed memory.
bool ServerTestClient::Send(XmlBuffer& buffer)
{
    std::unique_ptr<unsigned char[]> data(buffer.data);
    buffer.data = nullptr;
    return SendText(std::string(reinterpret_cast<const char*>(data.get()), buffer.size));
}

bool ServerTestClient::SendText(const std::string& text)
{
    // Succeeds only when the whole text is written with kDone within 5000 ms; after Close the
    // connection is null and this returns false.
    return _connection &&
           _connection->WriteStringBlocking(static_cast<int>(text.size()), text.data(), 5000) == TcpStringIO::kDone;
}

int ServerTestClient::Read(std::string& text, int limitMs)
{
    if (!_connection)
        return TcpStringIO::kError;
    int result = _connection->ReadStringBlocking(limitMs, text, nullptr);
    // Reset runs whatever the result, so the next Read starts on a fresh message instead of a
    // partly read one.
    _connection->Reset();
    return result;
}

std::unique_ptr<XmlCommand> ServerTestClient::ReadCommand(int limitMs)
{
    std::string text;
    XmlCommand* command = nullptr;
    // Returns null both when no complete message arrived and when it does not parse; on success
    // the parsed command is handed to the unique_ptr.
    if (Read(text, limitMs) != TcpStringIO::kDone ||
        !TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<uint32_t>(text.size()), &command))
        return nullptr;
    return std::unique_ptr<XmlCommand>(command);
}

std::unique_ptr<XmlCommandListResponse> ServerTestClient::RequestList(const Peer& self,
                                                                      const std::vector<std::string>& buddies,
                                                                      const char* password)
{
    XmlBuffer buffer;
    // One request, one response: the reply is read with Read's default 5000 ms limit, and any
    // failed step yields null.
    BuildXmlCommandListRequest(self, password, buffer, buddies);
    std::string text;
    XmlCommandListResponse* response = nullptr;
    if (!Send(buffer) || Read(text) != TcpStringIO::kDone ||
        !TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<uint32_t>(text.size()), &response))
        return nullptr;
    return std::unique_ptr<XmlCommandListResponse>(response);
}

bool ServerTestClient::SendAccept(const Peer& self, const std::vector<std::string>& buddies,
                                  unsigned int natCategory, const char* mac, int signature, unsigned int revision)
{
    XmlBuffer buffer;
    // The address is loopback and the UDP port is this client's bound port in network order; the
    // other fixed arguments are the same on every call.
    BuildXmlCommandAccept(buddies, mac, buffer, self, "secret", htonl(INADDR_LOOPBACK), htons(1), htons(UdpPort()),
                          natCategory, 60, signature, revision, 0, kPeerBuildNumber);
    return Send(buffer);
}

bool ServerTestClient::SendConnect(const Peer& self, const Peer& target, const std::vector<std::string>& buddies,
                                   unsigned int natCategory, unsigned int connectionId, unsigned int timeout,
                                   const char* mac)
{
    XmlBuffer buffer;
    BuildXmlCommandConnect(buddies, mac, buffer, self, target, "secret", htonl(INADDR_LOOPBACK), htons(2),
                           htons(UdpPort()), natCategory, connectionId, timeout, kPeerBuildNumber);
    return Send(buffer);
}

bool ServerTestClient::SendProbes(uint16_t udpPort, const std::string& token, bool serving, int count)
{
    UdpResponse probe;
    probe.udpToken = token;
    probe.server = serving;
    XmlBuffer buffer;
    buffer.isText = true;
    // The probe is serialized once as text and the same datagram is sent `count` times; a short or
    // failed send stops the loop with false.
    if (!TpnXml::SerializeToBuffer(buffer, probe))
        return false;
    std::unique_ptr<unsigned char[]> data(buffer.data);
    sockaddr_in server = loopback(udpPort);
    for (int i = 0; i < count; ++i) {
        if (sendto(_udpSocket, data.get(), buffer.size, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server)) !=
            static_cast<ssize_t>(buffer.size))
            return false;
    }
    return true;
}

int ServerTestClient::EnterRelay()
{
    // Frees the TLS session taken out of the connection, so later raw reads and writes go straight
    // to the TCP socket, which the connection still owns.
    SSL_free(_connection->TakeTlsSession());
    return _socket;
}

bool ServerTestClient::WriteRaw(const std::string& bytes)
{
    // MSG_NOSIGNAL makes a write to a socket the server has closed fail with an error instead of
    // raising SIGPIPE.
    return send(_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ServerTestClient::ReadRaw(size_t size, int limitMs)
{
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Polls in 100 ms slices until `size` bytes arrive or the deadline passes. Each recv asks only
    // for what is still missing, so later bytes stay queued. On timeout, close or error the bytes
    // received so far are returned, possibly fewer than `size`.
    while (bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{_socket, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[4096];
        ssize_t received = recv(_socket, chunk, std::min(sizeof(chunk), size - bytes.size()), 0);
        if (received <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(received));
    }
    return bytes;
}

bool ServerTestClient::SeesClose(int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{_socket, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char byte;
        // Peeking first tells a close apart from data: zero or a negative result counts as closed
        // without consuming anything.
        ssize_t received = recv(_socket, &byte, 1, MSG_PEEK);
        if (received <= 0)
            return true;
        // Bytes still arriving: drain them and keep watching.
        if (recv(_socket, &byte, 1, 0) <= 0)
            return true;
    }
    // Only reached when the deadline passes with the connection still open.
    return false;
}

void ServerTestClient::Close()
{
    // Destroying the connection ends the dialogue; the UDP socket stays open until the destructor.
    _connection.reset();
}

} // namespace tpn_test
