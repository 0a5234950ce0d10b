/*
 * Holds a socket, the peer's address and the creation time. The destructor closes the socket
 * unless CloseSocket or ForgetSocket has already set it to -1.
 */
#include "network/Connection.h"

#include "foundation/TpnLog.h"

#include <unistd.h>

#include <ctime>

Connection::Connection(const sockaddr_in& remoteAddress, int socket)
    : TcpStringIO(socket), _creationTime(std::time(nullptr)), _remoteAddress(remoteAddress)
{
}

Connection::~Connection()
{
    if (_socket != -1) {
        TPN_LOG(TPN_DEBUG, "Close Socket %d", _socket);
        CloseSocket();
    }
}

void Connection::CloseSocket()
{
    if (_socket != -1) {
        close(_socket);
        _socket = -1;
    }
}

int Connection::ForgetSocket()
{
    int socket = _socket;
    _socket = -1;
    return socket;
}
