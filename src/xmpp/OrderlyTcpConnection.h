// The client's TCP connection, closed in order: what was sent last (the
// closing tag of the stream) reaches the server before the socket goes.
//
// The library writes the closing tag and closes the socket straight after.
// A socket closed while received bytes are still unread (a roster push, a
// vCard answer, a presence that came in after the last poll) ends with a
// TCP reset, and the kernel drops whatever it still holds back to send: a
// closing tag held by pacing or by the congestion window is lost, whether
// or not the sending side was shut first. So the sending side is shut (the
// server answers the closing tag with its own and closes too), and what the
// server still sends is read and dropped until it has closed, so that the
// socket is closed with nothing unread and goes with a FIN, not a reset.
//
// Sending never raises SIGPIPE: a write after the server reset the
// connection fails with an error and is reported as the library reports any
// lost connection (an input/output error to the connection's handler), so
// the session ends through the usual disconnection.
#pragma once

#include <gloox/connectiontcpclient.h>

class OrderlyTcpConnection : public gloox::ConnectionTCPClient {
public:
    using gloox::ConnectionTCPClient::ConnectionTCPClient;

    bool send(const std::string& data) override;
    void disconnect() override;
    gloox::ConnectionBase* newInstance() const override;
};
