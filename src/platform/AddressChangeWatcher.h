// Tells once when the machine's IP addresses change: an address added to or
// removed from any interface. Read from the kernel's routing socket, which
// reports every change as it happens.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class AddressChangeWatcher {
public:
    virtual ~AddressChangeWatcher() = default;
    // Starts waiting on a thread of its own; at the next change calls
    // onChange there once and ends. False, with errno's value in error,
    // when the watch could not be set up (nothing is then called).
    [[nodiscard]] virtual bool Start(std::function<void()> onChange, int& error) = 0;
};

class RtnetlinkAddressWatcher final : public AddressChangeWatcher {
public:
    RtnetlinkAddressWatcher() = default;
    // Stops a wait still running and joins its thread.
    ~RtnetlinkAddressWatcher() override;
    RtnetlinkAddressWatcher(const RtnetlinkAddressWatcher&) = delete;
    RtnetlinkAddressWatcher& operator=(const RtnetlinkAddressWatcher&) = delete;

    // A wait still running is stopped first.
    bool Start(std::function<void()> onChange, int& error) override;

private:
    void Stop();
    void Wait(int socket, int stopFd, const std::function<void()>& onChange);

    std::thread _thread;
    int _stopFd = -1;
};
