// A TCP listener on loopback that takes connections into its backlog and
// never reads or answers them: a server that hangs every client.
#pragma once

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when it could not listen.
    int port = 0;

private:
    int _socket = -1;
};
