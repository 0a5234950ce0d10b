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
    std::string connectionServer; // the stand-in connection server, run as a program in the NAT lab
};

// The exit status: 0 when both rounds delivered the song intact (through
// the network, then from the cache) and both peers stopped cleanly, 1
// otherwise. The folder is removed afterwards unless a step failed, when it
// is kept with the logs.
//
// inLab: run inside tools/natlab/natlab.sh RECIPE --peer RECIPE instead, one
// round: the demo moves into the second host's namespace, where Bob runs,
// Alice runs in the first host's, the connection server (as a program) on
// the lab's public network, and both peers test their NAT against the lab's
// STUN server. 2 when not inside such a lab.
int runDemoNetwork(const DemoPrograms& programs, bool inLab = false);
