// A blocking IPv4 TCP socket for the support mail: create, bind, connect
// directly or through a SOCKS4, SOCKS5 or HTTP proxy, wait for readability
// with a time-out, send and receive. Failures raise CWSocketException with
// a socket error number. One thread uses a socket at a time.
#pragma once

#include <cstddef>
#include <string>

class CWSocket {
public:
    CWSocket() = default;
    CWSocket(const CWSocket&) = delete;
    CWSocket& operator=(const CWSocket&) = delete;
    virtual ~CWSocket();

    void Create();
    // Port 0; an empty address binds to any address.
    void Bind(const std::string& address);
    void Connect(const std::string& host, int port);
    void ConnectViaSocks4(const std::string& host, int port, const std::string& proxy, int proxyPort, unsigned timeoutMs);
    void ConnectViaSocks5(const std::string& host, int port, const std::string& proxy, int proxyPort,
                          const std::string& user, const std::string& password, unsigned timeoutMs);
    void ConnectViaHttpProxy(const std::string& host, int port, const std::string& proxy, int proxyPort,
                             const std::string& user, const std::string& password, const std::string& userAgent,
                             unsigned timeoutMs);
    [[nodiscard]] bool IsReadable(unsigned timeoutMs);
    // Sends all of `data`.
    void Send(std::string_view data);
    // Up to `size` bytes; 0 when the peer closed the connection.
    size_t Receive(char* buffer, size_t size);
    void Close();
    bool IsOpen() const { return _fd >= 0; }

private:
    // Exactly `size` bytes, each receive preceded by a readability wait;
    // a time-out raises 10060, an early close 10054.
    void ReceiveExactly(char* buffer, size_t size, unsigned timeoutMs);
    void Socks5Exchange(const std::string& host, int port, const std::string& user, const std::string& password,
                        unsigned timeoutMs);
    void HttpExchange(const std::string& host, int port, const std::string& user, const std::string& password,
                      const std::string& userAgent, unsigned timeoutMs);

    int _fd = -1;
};
