// A TCP connection to a known peer: the message layer on a socket this object
// owns and closes when it is destroyed.
#pragma once

#include "network/TcpStringIO.h"

#include <netinet/in.h>

#include <cstdint>

class Connection : public TcpStringIO {
public:
    Connection(const sockaddr_in& remoteAddress, int socket);
    ~Connection() override;

    int GetSocket() const { return _socket; }
    // Seconds since 1970 when the connection object was made.
    int64_t GetCreationTime() const { return _creationTime; }
    const sockaddr_in& GetRemoteAddress() const { return _remoteAddress; }
    // Hands the socket over to the caller: the connection no longer uses or
    // closes it. Returns it (-1 when there was none).
    int ForgetSocket();

protected:
    // Closes the socket now; the destructor then leaves it alone.
    void CloseSocket();

private:
    int64_t _creationTime;
    sockaddr_in _remoteAddress;
};
