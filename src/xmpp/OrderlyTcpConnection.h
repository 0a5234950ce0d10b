// The client's TCP connection, closed in order: what was sent last (the
// closing tag of the stream) reaches the server before the socket goes.
//
// The library writes the closing tag and closes the socket straight after.
// A socket closed while received bytes are still unread (a roster push, a
// vCard answer, a presence that came in after the last poll) ends with a
// TCP reset, and the kernel drops whatever it still held back to send: a
// small closing tag behind unacknowledged data is often held back. Shutting
// the sending side first pushes the held bytes out, ahead of the FIN.
#pragma once

#include <gloox/connectiontcpclient.h>

class OrderlyTcpConnection : public gloox::ConnectionTCPClient {
public:
    using gloox::ConnectionTCPClient::ConnectionTCPClient;

    void disconnect() override;
    gloox::ConnectionBase* newInstance() const override;
};
