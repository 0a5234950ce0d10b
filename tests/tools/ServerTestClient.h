// A peer's side of the connection-server dialogue, driven by hand: TLS (or
// plain TCP) to the stand-in server on 127.0.0.1, length-prefixed messages
// built with the peer's own builders, and a UDP socket for the probes.
// Every read is bounded.
#pragma once

#include "messages/XmlCommandBuilders.h"
#include "network/ClientConnection.h"

#include <memory>
#include <string>
#include <vector>

namespace tpn_test {

class ServerTestClient {
public:
    // With an empty `caFile` the connection is plain TCP.
    ServerTestClient(uint16_t tcpPort, const std::string& caFile, const std::string& serverName = "localhost");
    ~ServerTestClient();

    bool Connected() const { return _connected; }
    uint16_t UdpPort() const; // host byte order

    // Sends `buffer` (compressed or text, as built) and frees its data.
    bool Send(XmlBuffer& buffer);
    bool SendText(const std::string& text);
    // kDone with the message, or the reader's result code.
    int Read(std::string& text, int limitMs = 5000);
    // Reads one XmlCommand; null when none came or it does not parse.
    std::unique_ptr<XmlCommand> ReadCommand(int limitMs = 5000);
    std::unique_ptr<XmlCommandListResponse> RequestList(const Peer& self, const std::vector<std::string>& buddies,
                                                        const char* password = "secret");

    // ACCEPT or CONNECT as the peers build them, with this client's UDP port.
    bool SendAccept(const Peer& self, const std::vector<std::string>& buddies, unsigned int natCategory,
                    const char* mac = "02:00:00:00:00:01", int signature = 7, unsigned int revision = 3);
    bool SendConnect(const Peer& self, const Peer& target, const std::vector<std::string>& buddies,
                     unsigned int natCategory, unsigned int connectionId, unsigned int timeout = 60,
                     const char* mac = "02:00:00:00:00:02");
    // `count` UdpResponse datagrams for `token` to the server's UDP port.
    bool SendProbes(uint16_t udpPort, const std::string& token, bool serving, int count = 1);

    // Leaves TLS as the peer does for the relay and returns the raw socket
    // (still owned by this client).
    int EnterRelay();
    // Raw bytes on the relayed socket.
    bool WriteRaw(const std::string& bytes);
    std::string ReadRaw(size_t size, int limitMs = 5000);
    // True when the server closed the connection within `limitMs`.
    bool SeesClose(int limitMs = 5000);
    void Close();

private:
    bool _connected = false;
    int _socket = -1;
    int _udpSocket = -1;
    std::unique_ptr<ClientConnection> _connection;
};

} // namespace tpn_test
