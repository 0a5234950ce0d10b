#include "xmpp/OrderlyTcpConnection.h"

#include <sys/socket.h>

void OrderlyTcpConnection::disconnect()
{
    if (socket() >= 0)
        ::shutdown(socket(), SHUT_WR);
    gloox::ConnectionTCPClient::disconnect();
}

gloox::ConnectionBase* OrderlyTcpConnection::newInstance() const
{
    return new OrderlyTcpConnection(m_handler, m_logInstance, m_server, m_port);
}
