/*
 * Both helpers ask the kernel through a throwaway socket that is bound and closed at once. A bind
 * to port 0 makes the system pick a port, and a bind refused with EADDRINUSE shows that a port is
 * held. Nothing stays reserved, so an answer can be stale by the time it is used.
 */
#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a fresh socket; the bind's errno, 0 when it went through.
int bindResult(const sockaddr_in& address, int socketType, uint16_t* bound)
{
    const int fd = ::socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    if (result == 0 && bound != nullptr) {
        sockaddr_in chosen{};
        socklen_t length = sizeof chosen;
        // getsockname reads back the port the system chose for port 0; if it fails, the zeroed
        // record yields port 0.
        result = ::getsockname(fd, reinterpret_cast<sockaddr*>(&chosen), &length) == 0 ? 0 : errno;
        *bound = ntohs(chosen.sin_port);
    }
    ::close(fd);
    return result;
}

} // namespace

uint16_t freeLoopbackPort(int socketType)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    uint16_t port = 0;
    return bindResult(address, socketType, &port) == 0 ? port : 0;
}

bool portTaken(const char* address, uint16_t port, int socketType)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // An address inet_pton cannot parse counts as not taken, and so does any bind error other than
    // EADDRINUSE.
    return ::inet_pton(AF_INET, address, &target.sin_addr) == 1 &&
           bindResult(target, socketType, nullptr) == EADDRINUSE;
}
