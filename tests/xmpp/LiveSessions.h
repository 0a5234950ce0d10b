// Logged-in managers of fresh accounts on the fixture's prosody, for the
// tests where two users meet.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XmppTestSupport.h"

namespace xmpp_test {

struct LiveUser {
    // Registers `account` (fresh when empty) on `domain` and logs it in.
    explicit LiveUser(const std::string& domain = "localhost", std::string account = std::string());

    // Ends the session and logs in again with a new manager on the same
    // home; returns once the roster and the vCards of the login came.
    void Relogin();
    // The newest roster report as "name:state" lines in report order.
    std::vector<std::string> Roster() const;
    const RosterEntry* Find(const std::string& name) const;

    std::string account;
    XmppSettings settings;
    std::unique_ptr<ManagerUnderTest> session;
    RecordingCallbacks& callbacks() { return session->callbacks; }
    AccountManagerGlooxImpl& manager() { return *session->manager; }
};

// Polls every user's manager until `done` holds; false after a few seconds.
bool PollAll(const std::vector<LiveUser*>& users, const std::function<bool()>& done);
// Polls every user for a short while, for what must not happen.
void PollAllRounds(const std::vector<LiveUser*>& users, int rounds);

} // namespace xmpp_test
