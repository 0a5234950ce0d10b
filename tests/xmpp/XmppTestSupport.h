// What the account manager tests share: the prosody server the test set-up
// started, a configuration of the test's own pointing at it, a clock moved
// by hand, callbacks that record what they are told, and a bounded poll loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProsodyHarness.h"
#include "config/ConfigTestHome.h"
#include "config/PeerConfigManager.h"
#include "xmpp/AccountManagerGlooxImpl.h"

namespace xmpp_test {

// The server started by the "prosody" test fixture.
const prosody_harness::ProsodyState& Prosody();
// CA files: the one that signed the server's certificate, and one that did not.
std::string ServerCaFile();
std::string ForeignCaFile();

// A name no other test has used: tests share one server and its accounts.
std::string FreshAccountName();

struct XmppSettings {
    std::string serverName = "127.0.0.1";
    int port = 0; // 0: the prosody of the fixture
    std::string domain = "localhost";
    bool tlsEnabled = false;
    std::string caFile; // copied into the configuration folder when set
};

class FakeClock : public TickClock {
public:
    uint64_t NowMs() const override { return _now; }
    void Advance(uint64_t ms) { _now += ms; }

private:
    uint64_t _now = 1000000;
};

class RecordingCallbacks : public AccountManagerCallbacks {
public:
    void OnLoggedIn(const XmppLocalAddress* address) override;
    void OnDisconnected(int reason) override;
    void OnRosterUpdate(const RosterReport& roster) override;
    void OnInvitationReceived(const char* account) override;
    void OnPasswordChange(bool success) override;
    void OnDeleteAccount(bool success) override;
    void OnRetrieveAccountAttributes(AccountAttributes* attributes, const char* account) override;
    void OnStoreAccountAttributes(bool success) override;
    void OnFindAccountsComplete(bool success, const std::vector<AccountMatch>& matches) override;
    void OnMessageReceived(XmppMessage* message) override;

    // "LoggedIn", "Disconnected <reason>", "PasswordChange <0|1>",
    // "DeleteAccount <0|1>", "StoreAccountAttributes <0|1>", in order. The
    // roster, vCard, search and message reports are kept apart below.
    const std::vector<std::string>& Events() const { return _events; }
    bool Has(const std::string& event) const;
    bool Ended() const; // a login or a disconnection was reported
    void Clear() { _events.clear(); }
    const XmppLocalAddress& LastAddress() const { return _address; }

    std::vector<RosterReport> rosters;
    std::vector<std::string> invitations;
    // (account, attributes) of every vCard report.
    std::vector<std::pair<std::string, AccountAttributes>> attributes;
    struct Find {
        bool success;
        std::vector<AccountMatch> matches;
    };
    std::vector<Find> finds;
    std::vector<XmppMessage> messages;

private:
    std::vector<std::string> _events;
    XmppLocalAddress _address{};
};

// A user of the test's own with config.xml written from `settings`.
class XmppTestHome {
public:
    explicit XmppTestHome(const XmppSettings& settings = XmppSettings());
    ~XmppTestHome();

    ConfigManager& Config() { return *_config; }

private:
    config_test::ConfigTestHome _home;
    std::unique_ptr<PeerConfigManager> _config;
};

// A manager on a test home, with its callbacks and clock.
struct ManagerUnderTest {
    explicit ManagerUnderTest(const XmppSettings& settings = XmppSettings());
    ~ManagerUnderTest();

    // Polls until `done` holds; false when it did not within a few seconds.
    bool PollUntil(const std::function<bool()>& done);
    bool PollUntilEnded() { return PollUntil([this] { return callbacks.Ended(); }); }
    // A few rounds of polling, for what must not happen.
    void PollRounds(int rounds);

    XmppTestHome home;
    RecordingCallbacks callbacks;
    FakeClock clock;
    std::unique_ptr<AccountManagerGlooxImpl> manager;
};

// Waits until `done` holds; false when it did not within a few seconds.
bool WaitUntil(const std::function<bool()>& done);

// Registers `account` on the server of `settings` and ends the session.
void RegisterAccount(const std::string& account, const std::string& password,
                     const XmppSettings& settings = XmppSettings());

} // namespace xmpp_test
