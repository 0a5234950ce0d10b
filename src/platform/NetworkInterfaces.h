// The machine's network interfaces as the interface choice needs them: one row
// per interface with its index, IPv4 addresses and link-level address, and the
// source address the kernel would use toward a destination.
//
// All functions are safe to call from any thread; callers that must see one
// consistent picture across several calls serialise them themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

struct NetworkInterface {
    std::string name;
    unsigned index = 0;
    bool isLoopback = false;
    // IPv4 addresses in network byte order, in the order the system lists them.
    std::vector<uint32_t> ipv4Addresses;
    // Link-level (MAC) address; empty when the system reports none.
    std::vector<unsigned char> hardwareAddress;
};

// One row per interface name found in a getifaddrs list, in order of first
// appearance.
std::vector<NetworkInterface> buildInterfaceTable(const ifaddrs* list);

// The current interface table. False, with errno set, when the system cannot
// list its interfaces.
bool readInterfaceTable(std::vector<NetworkInterface>& table);

// The row whose addresses include `address` (network byte order), or null.
const NetworkInterface* findInterfaceWithAddress(const std::vector<NetworkInterface>& table,
                                                 uint32_t address);

// The local address the kernel routes from toward `destination` (both in
// network byte order). Connecting a UDP socket picks the route without sending
// anything; false when there is no route.
bool findSourceAddressToward(uint32_t destination, uint32_t& source);
