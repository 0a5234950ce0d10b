// The discovery service on Linux: the avahi daemon. Absent when its program
// is not installed, running when "--check" answers 0, stopped otherwise; the
// version is what "--version" prints ("avahi-daemon 0.8" is 0.8.0.0). The
// desktop program does not start system daemons.
#pragma once

#include <string>

#include "ui/core/StartupRules.h"

class AvahiDiscoveryService final : public DiscoveryService {
public:
    explicit AvahiDiscoveryService(std::string program = "/usr/sbin/avahi-daemon");
    bool QueryState(int& state) override;
    bool GetVersion(ServiceVersion& version) override;
    bool Start() override { return false; }

    // "name 1.2.3" or "name 1.2" into the four numbers (missing ones 0).
    static bool ParseVersionLine(const std::string& line, ServiceVersion& version);

private:
    std::string _program;
};
