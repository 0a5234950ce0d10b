// The account manager's roster: invitations, their answers, deletions, and
// the roster reports (Roster lines to the callbacks, active buddies to
// buddies.xml).
#include <ctime>

#include <gloox/error.h>
#include <gloox/iq.h>
#include <gloox/rostermanager.h>

#include "config/ConfigManager.h"
#include "foundation/TpnLog.h"
#include "xmpp/AccountManagerGlooxImpl.h"
#include "xmpp/RosterModel.h"
#include "xmpp/XmppCheck.h"

gloox::JID AccountManagerGlooxImpl::accountAddress(const char* account) const
{
    gloox::JID address;
    address.setUsername(account ? account : "");
    address.setServer(_config.XmppDefaultDomain());
    return address;
}

// A received invitation is kept as its own roster item under this address:
// roster::kInvitationPrefix followed by the contact's bare address. It stays there until
// AcceptInvitation or removeFromRoster drops it.
gloox::JID AccountManagerGlooxImpl::placeholderAddress(const gloox::JID& contact)
{
    return gloox::JID(roster::kInvitationPrefix + contact.bare());
}

// Uses the roster manager without a null check, so callers must make sure a client with a roster
// manager exists. The unsubscribe is sent before the removal.
void AccountManagerGlooxImpl::unsubscribeAndRemove(const gloox::JID& address)
{
    gloox::RosterManager* rosterManager = _client->rosterManager();
    rosterManager->unsubscribe(address);
    rosterManager->remove(address);
}

// Asks for the account's presence, with the account itself as the roster name. A null account
// gives an empty name.
void AccountManagerGlooxImpl::InviteAccount(const char* account)
{
    if (!checkConnected() || !_client->rosterManager())
        return;
    _client->rosterManager()->subscribe(accountAddress(account), account ? account : "", {});
}

// The placeholder goes first, so the pending invitation leaves the roster. Then the contact's
// request is approved, and a subscription is sent back under a stamped name, so that each side
// ends up subscribed to the other.
void AccountManagerGlooxImpl::AcceptInvitation(const char* account)
{
    if (!checkConnected() || !_client->rosterManager())
        return;
    const gloox::JID contact = accountAddress(account);
    unsubscribeAndRemove(placeholderAddress(contact));
    _client->rosterManager()->ackSubscriptionRequest(contact, true);
    _client->rosterManager()->subscribe(
        contact, roster::MakeStampedName(account ? account : "", std::time(nullptr), _stampCounter), {});
}

// Refuses the contact's request. removeFromRoster then drops the placeholder, and the contact's
// own item if there is one.
void AccountManagerGlooxImpl::DeclineInvitation(const char* account)
{
    if (!checkConnected() || !_client->rosterManager())
        return;
    const gloox::JID contact = accountAddress(account);
    _client->rosterManager()->ackSubscriptionRequest(contact, false);
    removeFromRoster(contact);
}

// Goes through removeFromRoster, so the placeholder and the recent-deletion guard apply here as
// well.
void AccountManagerGlooxImpl::DeleteAccountFromRoster(const char* account)
{
    if (!checkConnected() || !_client->rosterManager())
        return;
    removeFromRoster(accountAddress(account));
}

// Any call made while connected fails the check. When not connected, only checkConnected's log is
// written. The account is never read.
void AccountManagerGlooxImpl::UnsupportedAccountRequest(const char*)
{
    if (checkConnected())
        XMPP_CHECK(false, "false");
}

void AccountManagerGlooxImpl::removeFromRoster(const gloox::JID& address)
{
    // Whether the placeholder exists or not: the server answers a missing
    // one with item-not-found, which only logs.
    unsubscribeAndRemove(placeholderAddress(address));
    const std::string bare = address.bare();
    // With no roster item for the contact, only the placeholder removal has been sent.
    if (!_client->rosterManager()->getRosterItem(address.bareJID())) {
        TPN_LOG(TPN_INFO, "Attempt to delete an item not on the roster: %s", bare.c_str());
        return;
    }
    // The contact's side answers a deletion with an unsubscription, which
    // must not start another exchange.
    if (_recentlyDeleted.count(bare)) {
        TPN_LOG(TPN_INFO, "Attempt to delete a recently deleted item: %s", bare.c_str());
        return;
    }
    TPN_LOG(TPN_INFO, "Deleted roster item: %s", bare.c_str());
    // The address stays in _recentlyDeleted until handleItemRemoved sees the server drop it. Until
    // then, the contact's answering unsubscription stops at the check above.
    _recentlyDeleted.insert(bare);
    unsubscribeAndRemove(address.bareJID());
}

// Three cases, by the contact's current subscription. If the user already subscribed to them (To
// or ToIn), the request is approved at once under a stamped name. If both sides are subscribed
// (Both), nothing is done. In every other case, including a contact not on the roster, the request
// becomes an invitation for the user.
bool AccountManagerGlooxImpl::handleSubscriptionRequest(const gloox::JID& jid, const std::string&)
{
    const std::string bare = jid.bare();
    TPN_LOG(TPN_INFO, "subscription: %s", bare.c_str());
    gloox::RosterManager* rosterManager = _client->rosterManager();
    if (const gloox::RosterItem* item = rosterManager->getRosterItem(jid.bareJID())) {
        const int subscription = item->subscription();
        TPN_LOG(TPN_INFO,
                "Received subscription request from %s. The user is present on roster with subscription status %d",
                bare.c_str(), subscription);
        if (subscription == gloox::S10nTo || subscription == gloox::S10nToIn) {
            // The contact accepted the user's invitation and asks back.
            TPN_LOG(TPN_INFO,
                    "Automaticaly accepting subscription request from %s. The user is present on roster with "
                    "subscription status %d",
                    bare.c_str(), subscription);
            rosterManager->add(jid.bareJID(), roster::MakeStampedName(jid.username(), std::time(nullptr), _stampCounter),
                               {});
            rosterManager->ackSubscriptionRequest(jid.bareJID(), true);
            return true;
        }
        if (subscription == gloox::S10nBoth)
            return true;
    }
    const gloox::JID placeholder = placeholderAddress(jid);
    // A repeated request from the same contact finds the placeholder already there, so
    // OnInvitationReceived fires only once per pending invitation.
    if (!rosterManager->getRosterItem(placeholder)) {
        rosterManager->add(placeholder, jid.username(), {});
        _callbacks->OnInvitationReceived(jid.username().c_str());
    }
    return true;
}

// The contact withdrawing is handled as a deletion on the user's side, both for the contact and
// for any placeholder.
bool AccountManagerGlooxImpl::handleUnsubscriptionRequest(const gloox::JID& jid, const std::string&)
{
    TPN_LOG(TPN_INFO, "unsubscription: %s", jid.bare().c_str());
    removeFromRoster(jid);
    return true;
}

// Every added item, placeholders included, triggers a full roster report and a vCard request.
void AccountManagerGlooxImpl::handleItemAdded(const gloox::JID& jid)
{
    TPN_LOG(TPN_INFO, "added %s", jid.bare().c_str());
    reportRoster();
    fetchVCard(jid, true);
}

void AccountManagerGlooxImpl::handleItemSubscribed(const gloox::JID& jid)
{
    TPN_LOG(TPN_INFO, "subscribed %s", jid.bare().c_str());
    reportRoster();
}

// Erasing the address lets a later deletion of the same contact go through removeFromRoster again.
void AccountManagerGlooxImpl::handleItemRemoved(const gloox::JID& jid)
{
    TPN_LOG(TPN_INFO, "removed %s", jid.bare().c_str());
    _recentlyDeleted.erase(jid.bare());
    // The library drops the item from its roster only after this call.
    reportRoster(jid.bare());
}

void AccountManagerGlooxImpl::handleItemUpdated(const gloox::JID& jid)
{
    TPN_LOG(TPN_INFO, "updated %s", jid.bare().c_str());
    reportRoster();
}

void AccountManagerGlooxImpl::handleItemUnsubscribed(const gloox::JID& jid)
{
    TPN_LOG(TPN_INFO, "unsubscribed %s", jid.bare().c_str());
    removeFromRoster(jid);
}

// Once connected, reports the whole roster and asks for every contact's vCard.
void AccountManagerGlooxImpl::handleRoster(const gloox::Roster&)
{
    // The library hands the roster over before the session is reported:
    // reportLoggedIn sends it on then.
    if (!_connected) {
        _rosterPending = true;
        return;
    }
    reportRoster();
    fetchAllVCards();
}

void AccountManagerGlooxImpl::handleRosterPresence(const gloox::RosterItem& item, const std::string& resource,
                                                   gloox::Presence::PresenceType presence, const std::string&)
{
    TPN_LOG(TPN_INFO, "presence received: %s/%s -- %d", item.jidJID().bare().c_str(), resource.c_str(),
            static_cast<int>(presence));
}

void AccountManagerGlooxImpl::handleSelfPresence(const gloox::RosterItem& item, const std::string& resource,
                                                 gloox::Presence::PresenceType presence, const std::string&)
{
    TPN_LOG(TPN_INFO, "self presence received: %s/%s -- %d", item.jidJID().bare().c_str(), resource.c_str(),
            static_cast<int>(presence));
}

void AccountManagerGlooxImpl::handleNonrosterPresence(const gloox::Presence& presence)
{
    TPN_LOG(TPN_WARNING, "received presence from entity not in the roster: %s", presence.from().full().c_str());
}

// Logs the stanza error code, or StanzaErrorUndefined when the reply carries no error element.
void AccountManagerGlooxImpl::handleRosterError(const gloox::IQ& iq)
{
    TPN_LOG(TPN_WARNING, "Roster request failed: %d",
            iq.error() ? static_cast<int>(iq.error()->error()) : static_cast<int>(gloox::StanzaErrorUndefined));
}

// Without a client or roster manager, the same report and save still run on an empty item list.
void AccountManagerGlooxImpl::reportRoster(const std::string& removedAddress)
{
    std::vector<roster::Item> items;
    const gloox::Roster* libraryRoster = _client && _client->rosterManager() ? _client->rosterManager()->roster() : nullptr;
    if (!libraryRoster) {
        TPN_LOG(TPN_ERROR, "Cannot update roster. Roster is null.");
    } else {
        for (const auto& [key, item] : *libraryRoster) {
            // Each item is keyed by its bare address, and only the one named by removedAddress is
            // skipped.
            if (item->jidJID().bare() != removedAddress)
                items.push_back({item->jidJID().bare(), item->name(), static_cast<int>(item->subscription())});
        }
    }
    BuddyList buddies;
    RosterReport report;
    // The collected roster is split into the active buddies, which are saved to configuration, and
    // the report for the callbacks. Both are written on every call.
    roster::ChooseActive(roster::CollectRoster(items), buddies, report);
    _config.SaveBuddyList(buddies);
    _callbacks->OnRosterUpdate(report);
}
