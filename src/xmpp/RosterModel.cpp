/*
 * Turns the library's roster items into the lines the account service shows. MapSubscription gives
 * each subscription a state, and SplitStampedName takes the acceptance stamp back out of an item's
 * name that MakeStampedName wrote. CollectRoster builds a set of lines ordered by StampOrder,
 * dropping items with no state unless they record a received invitation. ChooseActive then walks
 * that set oldest first, marks the active lines, and fills the buddy list and the report.
 */
#include "xmpp/RosterModel.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "foundation/TpnLog.h"

namespace roster {

// Only mutual or pending subscriptions map to a state. A one-way subscription with nothing
// pending, or no subscription at all, gives kNoState, which CollectRoster drops unless the item
// records an invitation.
int MapSubscription(int subscription)
{
    switch (subscription) {
    case gloox::S10nBoth:
        return ROSTER_BUDDY;
    case gloox::S10nFromOut:
        return ROSTER_ACCEPTED;
    case gloox::S10nNoneOut:
        return ROSTER_INVITED;
    case gloox::S10nNoneIn:
    case gloox::S10nNoneOutIn:
    case gloox::S10nToIn:
        return ROSTER_INVITATION_RECEIVED;
    case gloox::S10nNone:
    case gloox::S10nTo:
    case gloox::S10nFrom:
        return kNoState;
    default:
        TPN_LOG(TPN_ERROR, "Unexpected subscription value: %d", subscription);
        return kNoState;
    }
}

std::string MakeStampedName(const std::string& name, int64_t secondsSince1970, int& counter)
{
    // Worked example: seconds 5 and counter 1003 give 5000 + 3 = 5003, written "138b". The
    // counter's last three digits keep up to 1000 names made within the same second apart.
    const int64_t stamp = secondsSince1970 * 1000 + counter % 1000;
    ++counter;
    char hex[24];
    // "%llx" writes lowercase hex with no prefix, which strtoll base 16 reads back. 24 bytes hold
    // the 16 digits of any 64-bit value.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(stamp));
    return name + kStampSeparator + hex;
}

SplitName SplitStampedName(const std::string& itemName)
{
    const size_t at = itemName.find(kStampSeparator);
    // A name without a separator gets stamp INT64_MAX, so it sorts after every stamped line.
    if (at == std::string::npos)
        return {itemName, INT64_MAX};
    // strtoll reads hex up to the first non-hex character. Nothing readable, or a zero stamp,
    // gives 0, which becomes INT64_MAX so the line sorts last like an unstamped one.
    const int64_t stamp = std::strtoll(itemName.c_str() + at + kStampSeparator.size(), nullptr, 16);
    return {itemName.substr(0, at), stamp == 0 ? INT64_MAX : stamp};
}

bool StampOrder::operator()(const RosterEntry& a, const RosterEntry& b) const
{
    // This is the set's only key: two entries with the same stamp and names equal ignoring case
    // count as one, and a second insert of such an entry is dropped.
    if (a.stamp != b.stamp)
        return a.stamp < b.stamp;
    return CompareNamesIgnoringCase(a.name, b.name) < 0;
}

bool HasInvitationPrefix(const std::string& address)
{
    // An address shorter than the prefix compares unequal, so it gives false.
    return address.compare(0, kInvitationPrefix.size(), kInvitationPrefix) == 0;
}

std::string StripInvitationPrefix(const std::string& address)
{
    return HasInvitationPrefix(address) ? address.substr(kInvitationPrefix.size()) : address;
}

StampedRoster CollectRoster(const std::vector<Item>& items)
{
    // The first pass maps each address to its subscription so an invitation record can look up the
    // inviter's own item. For a repeated address, the last item's value wins.
    std::map<std::string, int> subscriptions;
    for (const Item& item : items)
        subscriptions[item.address] = item.subscription;
    StampedRoster stamped;
    for (const Item& item : items) {
        int state = MapSubscription(item.subscription);
        if (state == kNoState) {
            bool keep = false;
            // Of the stateless items, only one with no subscription and the invitation prefix can
            // be kept.
            if (item.subscription == gloox::S10nNone && HasInvitationPrefix(item.address)) {
                state = ROSTER_INVITATION_RECEIVED;
                // An invitation both ways shows as received.
                const auto contact = subscriptions.find(StripInvitationPrefix(item.address));
                if (contact == subscriptions.end()) {
                    keep = true;
                } else {
                    const int contactState = MapSubscription(contact->second);
                    // The record is kept only when the inviter's own item has no state or shows
                    // our invitation out. An inviter who is already a buddy, accepted, or shown as
                    // inviting hides the record.
                    keep = contactState == kNoState || contactState == ROSTER_INVITED;
                }
            }
            if (!keep) {
                TPN_LOG(TPN_WARNING, "Ignoring roster item %s with subscription value: %d", item.address.c_str(),
                        item.subscription);
                continue;
            }
        }
        const SplitName split = SplitStampedName(item.name);
        // Every line starts inactive; only ChooseActive sets active.
        stamped.insert(RosterEntry{split.name, state, false, split.stamp});
    }
    return stamped;
}

void ChooseActive(const StampedRoster& stamped, BuddyList& buddies, RosterReport& report)
{
    // Buddies and accepted lines are counted in stamp order, so the oldest kMaxActiveBuddies are
    // active. With 31 such lines, the 31st is inactive. Invited lines and received invitations are
    // not counted and stay inactive.
    int counted = 0;
    // Taken by value because set elements are const; the copy carries the active flag into the
    // report.
    for (RosterEntry entry : stamped) {
        if (entry.state == ROSTER_BUDDY || entry.state == ROSTER_ACCEPTED) {
            entry.active = counted < kMaxActiveBuddies;
            ++counted;
            // Accepted lines use up an active slot, but only buddies go into the buddy list.
            if (entry.active && entry.state == ROSTER_BUDDY)
                buddies.buddies.emplace_back(entry.name);
        }
        report.insert(entry);
    }
}

} // namespace roster
