// Socket helpers shared by every part of the program that talks IPv4: network
// start-up, address texts, and creating, binding and connecting sockets.
//
// Sockets are plain file descriptors; -1 is "no socket". Addresses passed as
// uint32_t are IPv4 addresses in network byte order, as in sockaddr_in. Every
// failure is logged here with the system's error number (errno); callers only
// look at the result. All functions are safe to call from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// Size of the output buffer of IpAddressToString: "255.255.255.255:65535" and
// its terminator.
inline constexpr int kIpAddressTextSize = 22;

// Prepares the process for network use. Sockets need no start-up here, but a
// write to a socket whose peer has gone must fail with an error instead of
// raising SIGPIPE and ending the process, so SIGPIPE is ignored. Always true.
bool initializeWinsock();

// The numeric (dotted) text of `address` in `buffer` (kIpAddressTextSize bytes);
// returns the buffer, or null when no text can be made.
char* IpAddressToString(uint32_t address, char* buffer);

// "a.b.c.d:port" for an IPv4 socket address; false, with `text` unchanged, when
// the host text cannot be made.
bool sockaddrToString(const sockaddr_in& address, std::string& text);

// `count` bytes as "%02X" separated by ':' (00:1A:2B:3C:4D:5E) into `text`.
void formatMacAddress(const unsigned char* bytes, int count, std::string& text);

// When `socket` is -1, creates a socket (stream for protocol 6, TCP; datagram
// with that protocol otherwise) and binds it to `localAddress` with a port the
// system chooses; a created socket that cannot be bound is closed again and
// `socket` stays -1. In every case reads the socket's local address into
// `boundAddress`. Also used on connected sockets to learn their local address.
bool createBoundSocket(sockaddr_in& boundAddress, int& socket, int protocol, uint32_t localAddress);

// SO_RCVTIMEO / SO_SNDTIMEO in whole seconds (0: wait forever).
bool setSocketReceiveTimeout(int seconds, int socket);
bool setSocketSendTimeout(int socket, int seconds);

// A TCP connection to `address`:`port` (port in network byte order) with send
// and receive time-outs of 60 seconds; `localAddress` receives the address the
// system chose for it. Returns the socket, or -1 after logging why.
int connectTcpSocket(uint32_t address, uint16_t port, sockaddr_in& localAddress);
