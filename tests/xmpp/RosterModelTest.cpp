// The roster's pure rules: states, stamps, orders, the lines kept and the
// active buddies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/LogCapture.h"
#include "xmpp/RosterModel.h"

namespace {

using roster::Item;

// Named subscription values map to states 0 to 3, or to -1 without a log line. Values outside the
// enum (9 and -1) also give -1, and they are the only ones logged.
TEST(RosterModel, SubscriptionMapsToState)
{
    tpn_test::LogCapture log;
    const struct {
        int subscription;
        int state;
    } cases[] = {
        {gloox::S10nBoth, 0},      {gloox::S10nFromOut, 1},   {gloox::S10nNoneOut, 2},
        {gloox::S10nNoneIn, 3},    {gloox::S10nNoneOutIn, 3}, {gloox::S10nToIn, 3},
        {gloox::S10nNone, -1},     {gloox::S10nTo, -1},       {gloox::S10nFrom, -1},
        {9, -1},                   {-1, -1},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.state, roster::MapSubscription(entry.subscription)) << entry.subscription;
    EXPECT_EQ((std::vector<std::string>{"Unexpected subscription value: 9", "Unexpected subscription value: -1"}),
              log.Messages());
}

TEST(RosterModel, StampedNamesCarryTimeAndCounter)
{
    int counter = 999;
    // The stamp is time * 1000 + counter % 1000, written in hex, and the counter is then
    // incremented: 100000 * 1000 + 999 = 100000999 = 0x5f5e4e7; next, 100 * 1000 + 1000 % 1000 =
    // 100000 = 0x186a0.
    EXPECT_EQ("anna _cv_pr:5f5e4e7", roster::MakeStampedName("anna", 100000, counter));
    EXPECT_EQ(1000, counter);
    EXPECT_EQ("anna _cv_pr:186a0", roster::MakeStampedName("anna", 100, counter)) << "counter mod 1000";
    EXPECT_EQ(1001, counter);

    // A missing marker, an empty hex part or a zero stamp gives INT64_MAX. The name ends at the
    // first marker, and the hex stops at the first character that is not hex ("a _cv_pr:b" gives
    // 10). The name part can be empty.
    const struct {
        const char* itemName;
        const char* name;
        int64_t stamp;
    } splits[] = {
        {"anna _cv_pr:1f", "anna", 31},
        {"anna", "anna", INT64_MAX},
        {"anna _cv_pr:0", "anna", INT64_MAX},
        {"anna _cv_pr:", "anna", INT64_MAX},
        {"an na _cv_pr:a _cv_pr:b", "an na", 10},
        {" _cv_pr:5", "", 5},
    };
    for (const auto& entry : splits) {
        const roster::SplitName split = roster::SplitStampedName(entry.itemName);
        EXPECT_EQ(entry.name, split.name) << entry.itemName;
        EXPECT_EQ(entry.stamp, split.stamp) << entry.itemName;
    }
    int again = 7;
    // Round trip: 1700000000 * 1000 + 7 = 1700000000007.
    const roster::SplitName roundTrip = roster::SplitStampedName(roster::MakeStampedName("bob", 1700000000, again));
    EXPECT_EQ("bob", roundTrip.name);
    EXPECT_EQ(1700000000007, roundTrip.stamp);
}

// StampOrder puts older stamps first, orders equal stamps by name without regard to case ("Anna"
// before "bob"), and puts unstamped INT64_MAX entries last. Names equal apart from case are not
// less than each other.
TEST(RosterModel, BothOrders)
{
    const RosterEntry oldest{"zed", 0, false, 5};
    const RosterEntry sameStampA{"Anna", 0, false, 9};
    const RosterEntry sameStampB{"bob", 0, false, 9};
    const RosterEntry unstamped{"carl", 0, false, INT64_MAX};
    roster::StampOrder stampOrder;
    EXPECT_TRUE(stampOrder(oldest, sameStampA));
    EXPECT_TRUE(stampOrder(sameStampA, sameStampB));
    EXPECT_FALSE(stampOrder(sameStampB, sameStampA));
    EXPECT_TRUE(stampOrder(sameStampB, unstamped));
    EXPECT_FALSE(stampOrder(RosterEntry{"ANNA", 2, false, 9}, sameStampA)) << "equal ignoring case";

    // Built in scrambled order, the report iterates the active entries first by name, then
    // a-inactive (state 1) before b-inactive (state 0), so by name, and then the invited and the
    // received line.
    const RosterReport report{
        {"invited", 2, false, 1}, {"received", 3, false, 1}, {"b-inactive", 0, false, 1},
        {"Zed", 1, true, 1},      {"alf", 0, true, 1},       {"a-inactive", 1, false, 1},
    };
    std::vector<std::string> names;
    for (const RosterEntry& entry : report)
        names.push_back(entry.name);
    EXPECT_EQ((std::vector<std::string>{"alf", "Zed", "a-inactive", "b-inactive", "invited", "received"}), names);
}

// CollectRoster merges a placeholder item (prefix plus address) with the contact's own item for
// the same address. The contact's state wins only when it is a buddy (0) or accepted (1). A
// subscribed placeholder and items without a state produce no line.
TEST(RosterModel, PlaceholdersShowAsReceivedInvitationsUnlessTheContactIsFurther)
{
    tpn_test::LogCapture log;
    const std::string prefix = roster::kInvitationPrefix;
    const struct {
        const char* name;
        std::vector<Item> items;
        std::vector<std::pair<std::string, int>> lines;
    } cases[] = {
        {"alone", {{prefix + "anna@h", "anna", 0}}, {{"anna", 3}}},
        // Equal lines: the set keeps the first, and the placeholder's address sorts first.
        {"contact invited too", {{prefix + "anna@h", "anna", 0}, {"anna@h", "anna", 1}}, {{"anna", 3}}},
        {"contact without state", {{prefix + "anna@h", "anna", 0}, {"anna@h", "anna", 4}}, {{"anna", 3}}},
        {"contact a buddy", {{prefix + "anna@h", "anna", 0}, {"anna@h", "anna _cv_pr:10", 8}}, {{"anna", 0}}},
        {"contact accepted", {{prefix + "anna@h", "anna", 0}, {"anna@h", "anna", 7}}, {{"anna", 1}}},
        {"placeholder subscribed", {{prefix + "anna@h", "anna", 4}}, {}},
        {"plain item without state", {{"bob@h", "bob", 6}}, {}},
    };
    for (const auto& entry : cases) {
        std::vector<std::pair<std::string, int>> lines;
        for (const RosterEntry& line : roster::CollectRoster(entry.items))
            lines.emplace_back(line.name, line.state);
        // Every case expects at most one line, so sorting by state alone is enough to compare.
        std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_EQ(entry.lines, lines) << entry.name;
    }
    // Each ignored item is logged with its subscription value, so these counts show which items
    // were dropped in each case.
    EXPECT_EQ(2u, log.Count("Ignoring roster item " + prefix + "anna@h with subscription value: 0"));
    EXPECT_EQ(1u, log.Count("Ignoring roster item " + prefix + "anna@h with subscription value: 4"));
    EXPECT_EQ(1u, log.Count("Ignoring roster item anna@h with subscription value: 4"));
    EXPECT_EQ(1u, log.Count("Ignoring roster item bob@h with subscription value: 6"));
}

// Thirty-one buddies with distinct stamps and one invited contact. ChooseActive makes the thirty
// oldest buddies active, and the report lists them by name before the inactive entries.
TEST(RosterModel, ThirtyOldestBuddiesAreActive)
{
    std::vector<Item> items;
    char name[32];
    for (int i = 0; i < 31; ++i) {
        // The newest buddy sorts first by name.
        std::snprintf(name, sizeof name, "b%02d _cv_pr:%x", 30 - i, 100 + i);
        items.push_back({std::string(name).substr(0, 3) + "@h", name, gloox::S10nBoth});
    }
    items.push_back({"invited@h", "invited", gloox::S10nNoneOut});
    BuddyList buddies;
    RosterReport report;
    roster::ChooseActive(roster::CollectRoster(items), buddies, report);

    ASSERT_EQ(32u, report.size());
    std::vector<std::string> expectedBuddies;
    for (int i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof name, "b%02d", 30 - i);
        expectedBuddies.push_back(name);
    }
    // The buddy list comes in stamp order, oldest first: b30 (stamp 100) down to b01.
    EXPECT_EQ(expectedBuddies, buddies.buddies);
    std::vector<std::string> order;
    for (const RosterEntry& entry : report)
        order.push_back(entry.name + (entry.active ? "+" : "-") + std::to_string(entry.state));
    EXPECT_EQ("b01+0", order[0]);
    EXPECT_EQ("b30+0", order[29]);
    EXPECT_EQ("b00-0", order[30]) << "the newest comes after the active ones";
    EXPECT_EQ("invited-2", order[31]);

    // An accepted contact takes one of the places without being on the list.
    items.push_back({"accepted@h", "accepted _cv_pr:1", gloox::S10nFromOut});
    BuddyList withAccepted;
    RosterReport second;
    // The accepted contact's stamp 1 is older than all the others, so it takes a place and b01,
    // the newest of the thirty, drops out of the list.
    roster::ChooseActive(roster::CollectRoster(items), withAccepted, second);
    expectedBuddies.pop_back();
    EXPECT_EQ(expectedBuddies, withAccepted.buddies);
}

} // namespace
