// A private network namespace with datagram loss, for lab tests and
// benchmarks: the calling process leaves the machine's network for a new
// namespace of its own (loopback up), where an nftables rule on the input
// hook drops a share of the UDP datagrams. Dropping on input rather than
// output keeps sendto from failing; each direction loses its share.
// Needs root and the ip and nft tools.
#pragma once

#include <string>

namespace tpn_test {

class LossyNamespace {
public:
    // Must run before the process starts any thread that opens sockets:
    // only the calling thread and the threads it starts later move. False,
    // with the reason, when no namespace can be had here.
    bool Enter(std::string* reason);
    // Drops `perMille` of every thousand UDP datagrams from now on; 0 drops
    // none.
    bool SetLoss(int perMille);
};

} // namespace tpn_test
