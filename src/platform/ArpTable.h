// The kernel's neighbour (ARP) table, and the active look-up of one peer's
// link-level address on the local network.
//
// The kernel only keeps addresses it has recently resolved; `resolveHardwareAddress`
// makes it resolve by sending one datagram toward the peer and then watches the
// table for the entry, so a peer nobody talked to yet can still be found.
// Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ArpEntry {
    uint32_t address = 0; // network byte order
    unsigned flags = 0;   // ATF_* bits as the kernel prints them
    std::vector<unsigned char> hardwareAddress;
    std::string device;

    // The kernel has a resolved link-level address for this entry.
    bool IsComplete() const;
};

// Entries of a table in the text form of /proc/net/arp (a header line, then
// one entry a line). Lines that do not parse are skipped.
std::vector<ArpEntry> parseArpTable(std::string_view text);

// The current table; false when it cannot be read.
bool readArpTable(std::vector<ArpEntry>& entries);

// The hardware address of the complete entry for `address`; false when the
// table holds none.
bool findCompleteArpEntry(const std::vector<ArpEntry>& entries, uint32_t address,
                          std::vector<unsigned char>& hardwareAddress);

// How long an active look-up waits for the kernel to resolve an address.
inline constexpr std::chrono::milliseconds kArpResolveLimit{1000};

// The hardware address of `address` (network byte order). When the table has
// no complete entry yet, sends one empty datagram toward the address (which
// makes the kernel resolve it) and re-reads the table until the entry is
// complete or `limit` has passed.
bool resolveHardwareAddress(uint32_t address, std::vector<unsigned char>& hardwareAddress,
                            std::chrono::milliseconds limit = kArpResolveLimit);
