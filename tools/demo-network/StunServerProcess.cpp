/*
 * Start picks two free UDP ports, writes an empty configuration and launches turnserver on both
 * loopback addresses and both ports. It then polls every 100 ms until every address/port pair is
 * bound. Stop terminates and collects the child, and the destructor runs it too.
 */
#include "StunServerProcess.h"

#include "DemoPeerSetup.h"
#include "LoopbackPorts.h"

#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

bool StunServerProcess::Start(const std::string& folder, std::string& error)
{
    _port1 = freeLoopbackPort(SOCK_DGRAM);
    _port2 = freeLoopbackPort(SOCK_DGRAM);
    // Each free port is released before the next one is asked for, so the system may hand out the
    // same port twice; hence the equality check.
    if (_port1 == 0 || _port2 == 0 || _port1 == _port2) {
        error = "no free UDP ports for the STUN server";
        return false;
    }
    // An empty configuration: the packaged one silences classic STUN requests.
    const std::string config = folder + "/turnserver.conf";
    std::ofstream(config).close();
    // The first listening address answers as the second server.
    _process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "turnserver", "-c", config, "-S", std::string("--listening-ip=") + kDemoStunAddress2,
        std::string("--listening-ip=") + kDemoStunAddress1, "--listening-port=" + std::to_string(_port1),
        "--alt-listening-port=" + std::to_string(_port2), "--no-cli", "--no-tls", "--no-dtls", "--pidfile",
        folder + "/turnserver.pid", "--log-file", folder + "/turnserver.log", "--userdb", folder + "/turndb",
        "--simple-log", "--no-stdout-log"},
        environmentWith({}), folder + "/turnserver.out");
    if (!_process->Started()) {
        error = "cannot start turnserver (package coturn)";
        return false;
    }
    // 100 polls 100 ms apart give the 10 s named in the error below; a child that has already
    // exited ends the wait early.
    for (int attempt = 0; attempt < 100 && !Listening(); ++attempt) {
        if (_process->Exited()) {
            error = "turnserver ended at once; see " + folder + "/turnserver.log";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!Listening()) {
        error = "turnserver did not listen on both addresses within 10 s";
        return false;
    }
    return true;
}

void StunServerProcess::Stop()
{
    // There is nothing to end before Start made a process or after an earlier Stop, so a second
    // call returns at once.
    if (!_process)
        return;
    _process->Terminate();
    (void)_process->Wait(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    _process.reset();
}

bool StunServerProcess::Listening() const
{
    for (const char* address : {kDemoStunAddress1, kDemoStunAddress2}) {
        for (uint16_t port : {_port1, _port2}) {
            if (!portTaken(address, port, SOCK_DGRAM))
                return false;
        }
    }
    return true;
}
