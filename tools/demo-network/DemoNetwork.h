// The local demo network: in a private temporary folder, demo certificates,
// a STUN server, the stand-in connection server on 127.0.0.1 (TLS, ports the
// system chooses) and two peer programs, each a process with its own HOME
// and XDG folders. Alice shares songs made for the demo, Bob browses them;
// a small DAAP client plays one song through Bob's share of Alice's music,
// checks it byte for byte against her file and plays it again from Bob's
// cache. Two rounds: over UDP direct, then in fresh homes with the server
// forcing the TCP relay. Every step is told on standard output.
#pragma once

#include <string>

struct DemoPrograms {
    std::string demo; // this executable, which sets up each peer's home
    std::string peer; // the peer program
};

// The exit status: 0 when both rounds delivered the song intact (through
// the network, then from the cache) and both peers stopped cleanly, 1
// otherwise. The folder is removed afterwards unless a step failed, when it
// is kept with the logs.
int runDemoNetwork(const DemoPrograms& programs);
