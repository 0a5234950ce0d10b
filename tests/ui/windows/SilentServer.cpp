// Kept apart from the windows headers, whose socket declarations clash
// with the system's.
#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentServer::SilentServer()
{
    _socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address keeps port 0, so bind takes any free loopback port and getsockname reads the
    // chosen one back. If socket, bind, listen or that read-back fails, port stays 0. The
    // destructor closes any socket that was opened.
    if (bind(_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(_socket, 8) == 0 &&
        getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    if (_socket >= 0)
        close(_socket);
}
