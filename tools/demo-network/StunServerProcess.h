// The STUN server the peers' start-up NAT test asks: the packaged TURN
// server run as the NAT lab runs it, listening on 127.0.0.1 and 127.0.0.2
// at two free UDP ports, with its files in a folder of the demo.
#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <memory>
#include <string>

class StunServerProcess {
public:
    // Starts it with its files in `folder` and waits until it listens on
    // both addresses and both ports; false with `error` set otherwise.
    bool Start(const std::string& folder, std::string& error);
    // Ends it (it gets five seconds) and collects it.
    void Stop();
    ~StunServerProcess() { Stop(); }

    uint16_t Port1() const { return _port1; }
    uint16_t Port2() const { return _port2; }

private:
    bool Listening() const;

    std::unique_ptr<ChildProcess> _process;
    uint16_t _port1 = 0;
    uint16_t _port2 = 0;
};
