// The plug-in's DNS-SD requests (browse, resolve, address query) over the
// system's dns_sd client library. The library's header stays in this
// bridge's source: the plug-in module, built by another compiler, sees only
// opaque requests, plain function pointers and fixed-width values.
//
// Every function here runs on the player's window thread, the replies too:
// they are delivered from dnssdProcessReady, which the plug-in's DNS-SD
// timer calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct DnssdRequest;

// A service appeared (added 1) or went (added 0).
using DnssdBrowseReply = void (*)(void* context, int added, uint32_t interfaceIndex, const char* name,
                                  const char* type, const char* domain);
// Where the service runs: its target host and port (host order).
using DnssdResolveReply = void (*)(void* context, uint32_t interfaceIndex, const char* fullName,
                                   const char* hostTarget, uint16_t port);
// An IPv4 address of the host. Answers that are not 4 bytes long never
// reach the reply (they are logged and dropped).
using DnssdAddressReply = void (*)(void* context, const char* fullName, const uint8_t address[4]);

// An address answer's IPv4 address: only an A record of exactly 4 bytes
// is one (an answer of another length would be read past its end or
// taken for an address). False leaves address as it was.
bool dnssdAddressOf(uint16_t type, uint16_t length, const void* data, uint8_t address[4]);

// The interface the shares of this machine are registered on (loopback).
uint32_t dnssdLocalInterface();

// Each starts a request in *request and answers the library's error code
// (0: started); replies come later, through dnssdProcessReady.
int dnssdBrowse(DnssdRequest** request, uint32_t interfaceIndex, const char* type, const char* domain,
                DnssdBrowseReply reply, void* context);
int dnssdResolve(DnssdRequest** request, uint32_t interfaceIndex, const char* name, const char* type,
                 const char* domain, DnssdResolveReply reply, void* context);
int dnssdQueryAddress(DnssdRequest** request, uint32_t interfaceIndex, const char* host, DnssdAddressReply reply,
                      void* context);

// Ends a request; safe inside one of its own replies (the end then waits
// until the reply returns). Null does nothing.
void dnssdRelease(DnssdRequest* request);

// Polls the requests' sockets with a zero timeout and delivers the replies
// of those that are ready (null entries are skipped). A reply may release
// requests, its own too, and start others. Answers how many were ready.
size_t dnssdProcessReady(DnssdRequest* const* requests, size_t count);
