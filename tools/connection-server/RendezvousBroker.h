// Where the ACCEPT and CONNECT registrations meet.
//
// Every registration gets a UDP token; the probe listener reports the public
// address each token's datagrams came from. Serving registrations wait in
// arrival order until a CONNECT for their identity claims one. The claiming
// session then builds the pairing and offers it to the serving session, which
// writes its RDV and reports back (and, for the relay, hands its socket over).
//
// All fields of Registration and Pairing are guarded by the broker's mutex;
// sessions read them in the predicates they pass to WaitFor.
#pragma once

#include "messages/XmlMessages.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct Pairing {
    enum class Delivery { Pending, Written, Failed };

    ~Pairing(); // closes a handed-over socket nobody took

    std::string servingAnswer; // the text the serving side is to receive
    bool relay = false;
    Delivery delivery = Delivery::Pending;
    int servingSocket = -1; // the serving side's socket, handed over for the relay
};

// Where a registration's probes came from, as seen at one moment.
struct UdpSighting {
    bool seen = false;
    sockaddr_in from{};
};

struct Registration {
    bool serving = false; // ACCEPT
    XmlCommand command;
    std::string token;
    bool udpSeen = false;
    sockaddr_in publicUdp{};
    std::shared_ptr<Pairing> pairing; // set on a serving registration when claimed
    bool withdrawn = false;
};

class RendezvousBroker {
public:
    // A new registration for `command`, reachable by its token; a serving
    // one also waits to be claimed.
    std::shared_ptr<Registration> Register(bool serving, const XmlCommand& command);
    // Forgets the registration: no longer claimable, its token dead, and no
    // pairing offered from now on. Returns the pairing it got before, if any.
    std::shared_ptr<Pairing> Withdraw(const std::shared_ptr<Registration>& registration);

    // A UdpResponse for `token` came from `from`; false for an unknown token.
    bool ObserveUdp(const std::string& token, const sockaddr_in& from);
    UdpSighting SightingOf(const Registration& registration);

    // Takes the oldest waiting serving registration of `target` (screen name
    // and location, letter case ignored), or null.
    std::shared_ptr<Registration> ClaimServing(const Peer& target);
    // Gives a claimed serving registration its pairing; false when the
    // registration was withdrawn meanwhile (its connection went away).
    bool Offer(const std::shared_ptr<Registration>& serving, const std::shared_ptr<Pairing>& pairing);
    // The serving session reports the outcome of writing its answer.
    void Deliver(const std::shared_ptr<Pairing>& pairing, Pairing::Delivery delivery, int socket);
    // The outcome of an offered pairing, waiting up to `limit` (Pending when
    // the serving session said nothing by then).
    Pairing::Delivery WaitForDelivery(const std::shared_ptr<Pairing>& pairing, std::chrono::milliseconds limit);
    // The serving side's socket for the relay; the caller owns it from now on.
    int TakeServingSocket(const std::shared_ptr<Pairing>& pairing);

    // Waits until `condition` (called with the mutex held) holds or `limit`
    // has passed; returns the condition's last value.
    template <class Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, condition);
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, std::weak_ptr<Registration>> _byToken;
    std::list<std::shared_ptr<Registration>> _waitingServing;
};
