/*
 * Keeps every live registration findable by its UDP token and the serving ones queued in arrival
 * order, with all shared state changed under one mutex. The condition variable is notified when a
 * sighting, a registration, an offer or a delivery arrives, so sessions waiting in WaitFor or
 * WaitForDelivery re-check. A CONNECT session claims a queued serving registration, offers it a
 * Pairing, then waits for Deliver. The serving session either withdraws first, which makes Offer
 * fail, or delivers and possibly hands its socket over for the claimer to take.
 */
#include "RendezvousBroker.h"

#include "ActivePeerTable.h"
#include "RandomHex.h"

#include <unistd.h>

namespace {

constexpr int kTokenBytes = 16;

// Both the screen name and the location must match under sameScreenName, so a peer signed on from
// two locations counts as two identities here.
bool samePeer(const Peer& a, const Peer& b)
{
    return sameScreenName(a.screenName, b.screenName) && sameScreenName(a.location, b.location);
}

} // namespace

// Runs when the last holder lets go of the pairing, so a socket handed over by Deliver but never
// taken by TakeServingSocket is closed here.
Pairing::~Pairing()
{
    if (servingSocket != -1)
        close(servingSocket);
}

std::shared_ptr<Registration> RendezvousBroker::Register(bool serving, const XmlCommand& command)
{
    auto registration = std::make_shared<Registration>();
    registration->serving = serving;
    registration->command = command;
    std::lock_guard lock(_mutex);
    // The token is drawn under the lock, so the uniqueness check and the insertion below cannot
    // interleave with another Register. An empty draw is retried as well.
    do {
        registration->token = randomHex(kTokenBytes, false);
    } while (registration->token.empty() || _byToken.count(registration->token) != 0);
    // The map holds only a weak reference, so a registration dies with its session's last shared
    // pointer even if it was never withdrawn; ObserveUdp then treats its token as unknown.
    _byToken[registration->token] = registration;
    if (serving)
        _waitingServing.push_back(registration);
    _changed.notify_all();
    return registration;
}

std::shared_ptr<Pairing> RendezvousBroker::Withdraw(const std::shared_ptr<Registration>& registration)
{
    std::lock_guard lock(_mutex);
    _byToken.erase(registration->token);
    // Removing by value does nothing when the registration was already claimed or never served.
    // Because withdrawn is set under the same lock Offer takes, either the offer landed first and
    // is returned here, or Offer sees the flag and refuses.
    _waitingServing.remove(registration);
    registration->withdrawn = true;
    return registration->pairing;
}

bool RendezvousBroker::ObserveUdp(const std::string& token, const sockaddr_in& from)
{
    std::lock_guard lock(_mutex);
    auto found = _byToken.find(token);
    std::shared_ptr<Registration> registration = found != _byToken.end() ? found->second.lock() : nullptr;
    if (!registration)
        return false;
    // The first datagram decides; later copies of the probe change nothing.
    if (!registration->udpSeen) {
        registration->udpSeen = true;
        registration->publicUdp = from;
        _changed.notify_all();
    }
    return true;
}

UdpSighting RendezvousBroker::SightingOf(const Registration& registration)
{
    std::lock_guard lock(_mutex);
    return {registration.udpSeen, registration.publicUdp};
}

std::shared_ptr<Registration> RendezvousBroker::ClaimServing(const Peer& target)
{
    std::lock_guard lock(_mutex);
    // Registrations are appended on arrival, so the first match is the oldest one. Erasing it
    // means a second CONNECT for the same peer gets the next match or null.
    for (auto waiting = _waitingServing.begin(); waiting != _waitingServing.end(); ++waiting) {
        if (samePeer((*waiting)->command.me, target)) {
            std::shared_ptr<Registration> claimed = *waiting;
            _waitingServing.erase(waiting);
            return claimed;
        }
    }
    return nullptr;
}

bool RendezvousBroker::Offer(const std::shared_ptr<Registration>& serving, const std::shared_ptr<Pairing>& pairing)
{
    std::lock_guard lock(_mutex);
    if (serving->withdrawn)
        return false;
    serving->pairing = pairing;
    _changed.notify_all();
    return true;
}

Pairing::Delivery RendezvousBroker::WaitForDelivery(const std::shared_ptr<Pairing>& pairing,
                                                    std::chrono::milliseconds limit)
{
    std::unique_lock lock(_mutex);
    // On timeout the delivery is returned still Pending, which tells the caller the serving side
    // never called Deliver.
    _changed.wait_for(lock, limit, [&] { return pairing->delivery != Pairing::Delivery::Pending; });
    return pairing->delivery;
}

void RendezvousBroker::Deliver(const std::shared_ptr<Pairing>& pairing, Pairing::Delivery delivery, int socket)
{
    std::lock_guard lock(_mutex);
    pairing->delivery = delivery;
    // The socket now belongs to the pairing until TakeServingSocket or the pairing's destructor.
    pairing->servingSocket = socket;
    _changed.notify_all();
}

int RendezvousBroker::TakeServingSocket(const std::shared_ptr<Pairing>& pairing)
{
    std::lock_guard lock(_mutex);
    int socket = pairing->servingSocket;
    // Cleared so the destructor does not close a socket the caller now owns; a second call returns
    // -1.
    pairing->servingSocket = -1;
    return socket;
}
