// The dialogue with the connection server that brings two peers together:
// the base of the serving side (which registers with ACCEPT and waits to be
// connected to) and of the browsing side (which asks with CONNECT to reach
// one buddy's serving side).
//
// Each registration thread runs Process: connect to the server (TLS when
// configured), send the command, answer a UDP request with probes from a
// fresh UDP socket, wait for the server's RDV, hand the resulting
// PeerRendezVous to the subclass, and register again (after a 5-second pause
// when the pass failed or kept its TCP connection). The threads share only
// the processor's shutdown state and the configuration; every wait ends
// within about a second of a shutdown request.
#pragma once

#include "foundation/ProcessorWithTransientThreads.h"
#include "messages/XmlMessages.h"
#include "network/TcpStringIO.h"

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

class ClientConnection;
class PeerRendezVous;

class PeerProcessor : public ProcessorWithTransientThreads {
public:
    PeerProcessor(int threadsCount, bool isMyRoleServer, const Peer& peer);
    ~PeerProcessor() override;

    // The registration loop (see above). False when the thread ended for
    // good: a socket that cannot be made, or no connection-server address.
    bool Process(int threadIndex) override;

    // Takes ownership of an agreed rendezvous.
    virtual void ProcessRendezVousResponse(PeerRendezVous* rendezVous) = 0;
    // The ACCEPT or CONNECT command as it goes on the wire; ports in network
    // byte order, as bound.
    virtual void BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort,
                                        unsigned int timeout) = 0;
    // What a waiting read polls; the caller owns it.
    virtual TcpStringIO::AbortCallback* CreateAbortCallback();
    // The connection server's address and ports, network byte order.
    virtual bool GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort) = 0;

    // One message from the connection server within `seconds`; empty on a
    // time-out, a failure, a closed connection or shutdown.
    void readRdvServerResponse(std::string& response, TcpStringIO& connection, int seconds);

    // Acts on the final answer: true when the next registration pauses first.
    // Takes the TLS session and, as the transport requires, the UDP or TCP
    // socket (the caller's handle is then -1).
    static bool processRdvCommand(const std::string& answer, SSL* tlsSession, PeerProcessor* processor,
                                  int& tcpSocket, int& udpSocket);

    bool IsMyRoleServer() const { return _isMyRoleServer; }
    const Peer& GetPeer() const { return _peer; }
    int GetConnectionId() const { return _connectionId; }

private:
    // One registration pass; true when the next one pauses first. `fatal`
    // is set when the thread must end.
    bool RunRegistrationPass(bool& fatal);
    // Creates the socket and connection of a pass and connects it (TLS as
    // configured); `tcpBound` receives the socket's local address as bound.
    std::unique_ptr<ClientConnection> ConnectToServer(int& tcpSocket, sockaddr_in& tcpBound, bool& fatal);

    bool _isMyRoleServer;
    Peer _peer;
    int _connectionId;
};

// Ends a waiting read when the processor is asked to shut down.
class PeerProcessorAbortCallback : public TcpStringIO::AbortCallback {
public:
    explicit PeerProcessorAbortCallback(PeerProcessor* processor) : _processor(processor) {}
    bool ShouldAbort() override { return _processor->MustShutdown(); }

private:
    PeerProcessor* _processor;
};

// Answers the connection server's first answer: an RDV is final at once; a
// REQUEST-UDP is answered with UdpPacketsToSend probes from `udpSocket` (a
// failed send closes it and sets it to -1) and the final answer read with the
// long wait. False when the first answer is unusable.
bool processRequestUdp(TcpStringIO& connection, const sockaddr_in& udpLocalAddress, PeerProcessor* processor,
                       const std::string& firstAnswer, int& udpSocket, std::string& finalAnswer);
