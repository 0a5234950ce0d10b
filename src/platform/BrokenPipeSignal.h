// A write to a socket whose peer has gone (or to a pipe nobody reads)
// raises SIGPIPE, and its default action ends the process. Our own sockets
// send with MSG_NOSIGNAL, but the libraries we do not own write plainly (the
// XMPP library's fallbacks, OpenSSL's socket BIOs, the discovery service's
// client), so every program of ours ignores the signal once at start,
// before it starts a thread: such a write then fails with EPIPE and the
// library reports a lost connection. The setting is process-wide and
// survives exec, so programs started later inherit it.
#pragma once

// Sets SIGPIPE's action to "ignore"; false (errno set) when the system refused.
bool IgnoreBrokenPipeSignal();
