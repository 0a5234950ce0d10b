// The local demo network: in a private temporary folder, demo certificates,
// the stand-in connection server on 127.0.0.1 (TLS, ports the system
// chooses) and two demo peers, each a process with its own HOME and XDG
// folders. Alice serves, Bob browses; they meet through the server and trade
// a greeting and a few hundred KB over UDP direct, then again with the server
// forcing the TCP relay. Every step is told on standard output.
#pragma once

#include <string>

// Runs the demo with `program` (this executable) as the peers' program; the
// exit status: 0 when both rounds went through, 1 otherwise. The folder is
// removed afterwards unless a step failed, when it is kept with the logs.
int runDemoNetwork(const std::string& program);
