// A prosody XMPP server of the tests' own, in a folder of its own: its
// configuration, certificates, data, pid and output all live there, and it
// listens on 127.0.0.1 only, on one client port.
//
// Layout of the folder:
//   prosody.cfg.lua   the configuration (written by WriteProsodySetup)
//   data/             accounts and stores (data_path)
//   tls/              ca.pem, server.pem, server-key.pem for "localhost"
//   foreign/          the same names under another CA (a CA nobody trusts)
//   prosody.out       the server's standard output and error
//   state             "<port> <pid>" of the running server
//
// Hosts: "localhost" (no STARTTLS), "closed.localhost" (registration
// forbidden from loopback), "tls.localhost" (STARTTLS with tls/), and
// "plain.localhost" (PLAIN is the only SASL mechanism), "sub.localhost";
// directory services "search.localhost" (exact account names) and
// "search.sub.localhost" (substrings of account names).
#pragma once

#include <sys/types.h>

#include <string>

namespace prosody_harness {

struct ProsodyState {
    std::string folder;
    int port = 0;
    pid_t pid = 0;
};

// Certificates, data folder and configuration for a server on `port`. The
// certificates are made once and kept when the folder already holds them.
bool WriteProsodySetup(const std::string& folder, int port, std::string& error);

// Starts "prosody --config <folder>/prosody.cfg.lua -F" in a session of its
// own, detached from the caller's standard streams (which it must not keep
// open), and waits until its port accepts connections. The pid, or -1 with
// `error` set (the server is stopped again when it does not come up).
pid_t StartProsody(const std::string& folder, int port, int waitMs, std::string& error);

// Stops the server: SIGTERM, then SIGKILL when it is still there after
// `graceMs`. Only a process that is a prosody server is signalled.
bool StopProsody(pid_t pid, int graceMs);

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int PickFreePort();

bool WriteState(const ProsodyState& state, std::string& error);
// The state of the server running for `folder`, or false.
bool ReadState(const std::string& folder, ProsodyState& state);

} // namespace prosody_harness
