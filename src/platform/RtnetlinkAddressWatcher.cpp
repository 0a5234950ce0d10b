/*
 * Watches for IP address changes on a thread of its own, through a netlink route socket subscribed
 * to the IPv4 and IPv6 address groups. The thread waits on the socket and an eventfd together, and
 * Stop signals the eventfd to wake it and then joins it. Once an address report or a receive-queue
 * overflow arrives, the thread calls onChange once and ends, so watching again needs another
 * Start.
 */
#include "platform/AddressChangeWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// True when the datagram reports an address added or removed.
bool reportsAddressChange(const char* buffer, ssize_t length)
{
    size_t remaining = static_cast<size_t>(length);
    // One datagram may carry several messages. NLMSG_OK and NLMSG_NEXT walk them while shrinking
    // `remaining`, so a link message followed by an address message still returns true.
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR)
            return true;
    }
    return false;
}

} // namespace

RtnetlinkAddressWatcher::~RtnetlinkAddressWatcher()
{
    Stop();
}

void RtnetlinkAddressWatcher::Stop()
{
    if (_stopFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(_stopFd, &one, sizeof one);
    }
    if (_thread.joinable())
        _thread.join();
    if (_stopFd >= 0)
        ::close(_stopFd);
    _stopFd = -1;
}

bool RtnetlinkAddressWatcher::Start(std::function<void()> onChange, int& error)
{
    // Stopping first means a second Start replaces the running thread; assigning to a
    // still-joinable std::thread would terminate the program.
    Stop();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        error = errno;
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    _stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (_stopFd < 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    // stopFd is captured by value because Stop resets `_stopFd` after the join. The thread owns
    // the socket and closes it.
    _thread = std::thread([this, fd, stopFd = _stopFd, onChange = std::move(onChange)] {
        Wait(fd, stopFd, onChange);
        ::close(fd);
    });
    return true;
}

void RtnetlinkAddressWatcher::Wait(int socket, int stopFd, const std::function<void()>& onChange)
{
    // Large enough for the kernel's biggest address report.
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop wins over pending address reports: the thread returns without calling onChange.
        if (fds[1].revents != 0)
            return;
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received < 0) {
            // A full receive queue means changes were dropped: still a change.
            if (errno == ENOBUFS)
                break;
            if (errno == EINTR)
                continue;
            return;
        }
        if (reportsAddressChange(buffer, received))
            break;
    }
    onChange();
}
