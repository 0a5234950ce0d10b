#include "LiveSessions.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace xmpp_test {

LiveUser::LiveUser(const std::string& domain, std::string name) : account(std::move(name))
{
    if (account.empty())
        account = FreshAccountName();
    settings.domain = domain;
    RegisterAccount(account, "pw", settings);
    Relogin();
}

void LiveUser::Relogin()
{
    session.reset();
    session = std::make_unique<ManagerUnderTest>(settings);
    session->manager->Login(account.c_str(), "pw");
    EXPECT_TRUE(session->PollUntil([this] { return !session->callbacks.rosters.empty(); })) << account;
    EXPECT_TRUE(session->callbacks.Has("LoggedIn")) << account;
    // The login fetches the own vCard and one per roster line.
    EXPECT_TRUE(session->PollUntil([this] {
        return session->callbacks.attributes.size() >= 1 + session->callbacks.rosters.back().size();
    })) << account;
}

std::vector<std::string> LiveUser::Roster() const
{
    std::vector<std::string> lines;
    if (session->callbacks.rosters.empty())
        return lines;
    for (const RosterEntry& entry : session->callbacks.rosters.back())
        lines.push_back(entry.name + ":" + std::to_string(entry.state));
    return lines;
}

const RosterEntry* LiveUser::Find(const std::string& name) const
{
    if (session->callbacks.rosters.empty())
        return nullptr;
    for (const RosterEntry& entry : session->callbacks.rosters.back()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool PollAll(const std::vector<LiveUser*>& users, const std::function<bool()>& done)
{
    return WaitUntil([&] {
        if (done())
            return true;
        for (LiveUser* user : users)
            user->manager().Poll();
        return false;
    });
}

void PollAllRounds(const std::vector<LiveUser*>& users, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (LiveUser* user : users)
            user->manager().Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace xmpp_test
