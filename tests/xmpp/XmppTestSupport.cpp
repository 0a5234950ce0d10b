/*
 * Supplies the shared pieces of the account manager tests: a once-read record of the running
 * prosody server, unique account names, callbacks that log each report, a throwaway configuration
 * home, and a manager wired to all of these. ManagerUnderTest builds its home first. It then hands
 * the home's configuration, its callbacks and its hand-moved clock to CreateAccountManager. Tests
 * drive the manager with PollUntil or PollRounds, which call Poll on the test thread between
 * checks. WaitUntil bounds every wait at fifteen seconds.
 */
#include "XmppTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <log4cxx/logger.h>
#include <log4cxx/rolling/rollingfileappender.h>

namespace xmpp_test {
namespace {

// Upper bound on any wait, so a server that never answers fails the test instead of hanging it.
constexpr auto kPollBound = std::chrono::seconds(15);
// Sleep between checks, keeping the loop from spinning; with the 15 s bound this allows about 7500
// checks.
constexpr auto kPollPause = std::chrono::milliseconds(2);

std::string xmppConfig(const XmppSettings& settings)
{
    // A port of 0 selects the fixture's prosody, so tests set a port only to point somewhere else.
    const int port = settings.port != 0 ? settings.port : Prosody().port;
    std::string xml = "<ConfigXml><CommonConfig><XmppServer><Name>" + settings.serverName + "</Name><Port>" +
                      std::to_string(port) + "</Port><Domain>" + settings.domain +
                      "</Domain></XmppServer></CommonConfig><ClientConfig><TlsEnabled>" +
                      (settings.tlsEnabled ? "true" : "false") + "</TlsEnabled>";
    // The Tls block is written only when TLS is on; its xmpp-ca.pem is the name XmppTestHome
    // copies settings.caFile to.
    if (settings.tlsEnabled)
        xml += "<Tls><TrustedCAsFile>xmpp-ca.pem</TrustedCAsFile><CertificateFile>client.pem</CertificateFile>"
               "<PrivateKeyFile>client-key.pem</PrivateKeyFile></Tls>";
    return xml + "</ClientConfig></ConfigXml>";
}

} // namespace

// The state is read once, on the first call, in a thread-safe static initializer. A failed read
// records a non-fatal test failure and still returns whatever ReadState left in it, so later calls
// get the same values without reporting again.
const prosody_harness::ProsodyState& Prosody()
{
    static const prosody_harness::ProsodyState state = [] {
        prosody_harness::ProsodyState read;
        if (!prosody_harness::ReadState(TPN_PROSODY_FOLDER, read))
            ADD_FAILURE() << "no prosody is running for " << TPN_PROSODY_FOLDER
                          << " (the ctest fixture \"prosody\" starts it)";
        return read;
    }();
    return state;
}

std::string ServerCaFile()
{
    return Prosody().folder + "/tls/ca.pem";
}

std::string ForeignCaFile()
{
    return Prosody().folder + "/foreign/ca.pem";
}

std::string FreshAccountName()
{
    // The process id, a per-process random salt and an atomic counter together keep names apart
    // across concurrent test processes and threads sharing the server; for example, pid 4321, salt
    // 87 and the third call give "t4321x87n3".
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device()() % 100000;
    return "t" + std::to_string(getpid()) + "x" + std::to_string(salt) + "n" + std::to_string(++counter);
}

void RecordingCallbacks::OnLoggedIn(const XmppLocalAddress* address)
{
    // A null address is still recorded, under its own event string, and leaves the last address
    // unchanged.
    if (address)
        _address = *address;
    _events.push_back(address ? "LoggedIn" : "LoggedIn without address");
}

void RecordingCallbacks::OnDisconnected(int reason)
{
    _events.push_back("Disconnected " + std::to_string(reason));
}

void RecordingCallbacks::OnRosterUpdate(const RosterReport& roster)
{
    rosters.push_back(roster);
}

void RecordingCallbacks::OnInvitationReceived(const char* account)
{
    invitations.emplace_back(account);
}

void RecordingCallbacks::OnRetrieveAccountAttributes(AccountAttributes* record, const char* account)
{
    // Takes ownership of the record, copies it into the list, and the unique_ptr deletes it on
    // return.
    const std::unique_ptr<AccountAttributes> owned(record);
    attributes.emplace_back(account, *owned);
}

void RecordingCallbacks::OnFindAccountsComplete(bool success, const std::vector<AccountMatch>& matches)
{
    finds.push_back({success, matches});
}

void RecordingCallbacks::OnMessageReceived(XmppMessage* message)
{
    // Same ownership as for vCard records: the message is copied into the list and deleted on
    // return.
    const std::unique_ptr<XmppMessage> owned(message);
    messages.push_back(*owned);
}

void RecordingCallbacks::OnPasswordChange(bool success)
{
    // std::to_string of a bool gives "0" or "1", matching the event spellings documented in the
    // header.
    _events.push_back("PasswordChange " + std::to_string(success));
}

void RecordingCallbacks::OnDeleteAccount(bool success)
{
    _events.push_back("DeleteAccount " + std::to_string(success));
}

void RecordingCallbacks::OnStoreAccountAttributes(bool success)
{
    _events.push_back("StoreAccountAttributes " + std::to_string(success));
}

bool RecordingCallbacks::Has(const std::string& event) const
{
    for (const std::string& recorded : _events) {
        if (recorded == event)
            return true;
    }
    return false;
}

bool RecordingCallbacks::Ended() const
{
    for (const std::string& recorded : _events) {
        // rfind at position 0 is a starts-with test, so "LoggedIn without address" and a
        // Disconnected event with any reason both count.
        if (recorded.rfind("LoggedIn", 0) == 0 || recorded.rfind("Disconnected", 0) == 0)
            return true;
    }
    return false;
}

XmppTestHome::XmppTestHome(const XmppSettings& settings)
{
    std::filesystem::create_directories(_home.DataFolder());
    config_test::WriteFile(_home.DataFile("config.xml"), config_test::Document(xmppConfig(settings)));
    // The CA file and config.xml are in place before Initialize runs; copy_file throws if the
    // target already exists.
    if (!settings.caFile.empty())
        std::filesystem::copy_file(settings.caFile, _home.DataFile("xmpp-ca.pem"));
    _config = std::make_unique<PeerConfigManager>();
    // Initialize gets a one-element argv holding only a program name, so no command-line options
    // apply.
    const char* argv[] = {"xmpp_tests"};
    EXPECT_TRUE(_config->Initialize(1, argv));
    EXPECT_TRUE(_config->Preferences().SetStringValue(u"Peer Location", TpnUtf16String(u"Home")));
}

XmppTestHome::~XmppTestHome()
{
    // The configuration manager goes first, then every rolling file appender is removed from the
    // root logger, so these appenders do not pile up across the test homes of one process.
    _config.reset();
    // Start-up added a log file to the root logger.
    const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    for (const log4cxx::AppenderPtr& appender : root->getAllAppenders()) {
        if (std::dynamic_pointer_cast<log4cxx::rolling::RollingFileAppender>(appender))
            root->removeAppender(appender);
    }
}

// Member order (home, callbacks, clock, manager) guarantees the home, callbacks and clock exist
// before the manager is constructed from them.
ManagerUnderTest::ManagerUnderTest(const XmppSettings& settings)
    : home(settings), manager(CreateAccountManager(home.Config(), &callbacks, clock))
{
}

ManagerUnderTest::~ManagerUnderTest()
{
    // The manager is destroyed while the callbacks, clock and configuration it was given are still
    // alive.
    manager.reset();
}

bool ManagerUnderTest::PollUntil(const std::function<bool()>& done)
{
    // The condition is checked before each Poll, so one that already holds returns at once without
    // polling.
    return WaitUntil([&] {
        if (done())
            return true;
        manager->Poll();
        return false;
    });
}

// Success cannot end the loop early: for example, 50 rounds poll 50 times and spend at least 100
// ms, after which the test checks that nothing arrived.
void ManagerUnderTest::PollRounds(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        manager->Poll();
        std::this_thread::sleep_for(kPollPause);
    }
}

bool WaitUntil(const std::function<bool()>& done)
{
    // The deadline uses steady_clock, not FakeClock, so advancing the test clock does not shorten
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + kPollBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollPause);
    }
    return true;
}

void RegisterAccount(const std::string& account, const std::string& password, const XmppSettings& settings)
{
    // The session's destructor ends the connection when the function returns, also after a failed
    // assertion.
    ManagerUnderTest session(settings);
    session.manager->LoginWithNewAccount(account.c_str(), password.c_str(), nullptr);
    ASSERT_TRUE(session.PollUntilEnded());
    // Exactly one LoggedIn event must be recorded; any extra event, such as a disconnection, fails
    // with the account named.
    ASSERT_EQ(std::vector<std::string>{"LoggedIn"}, session.callbacks.Events()) << "registering " << account;
}

} // namespace xmpp_test
