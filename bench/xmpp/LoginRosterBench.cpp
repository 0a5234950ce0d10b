// How long a login takes to bring the whole roster in: a prosody of its own
// holds an account with a roster of buddies (default 200, each with a
// vCard), written into the server's data folder before it starts. The
// manager is polled every 100 ms as the worker thread does. Prints, per
// run, the time from the login to OnLoggedIn, to the first roster report
// and to the last vCard report, and the number of polls that took.
//
//   login_roster_bench [buddies, default 200] [runs, default 5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ProsodyHarness.h"
#include "config/ConfigTestHome.h"
#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "xmpp/AccountManagerGlooxImpl.h"

namespace {

using Clock = std::chrono::steady_clock;

// prosody's internal storage: one Lua file per user and store.
void writeStore(const std::string& data, const std::string& store, const std::string& user, const std::string& body)
{
    const std::string folder = data + "/localhost/" + store;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + user + ".dat") << "return {\n" << body << "};\n";
}

void writeAccounts(const std::string& data, int buddies)
{
    // The server hashes a plain password at the first login.
    writeStore(data, "accounts", "bench", "[\"password\"] = \"pw\";\n");
    std::string roster = "[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (int i = 0; i < buddies; ++i) {
        const std::string name = "buddy" + std::to_string(i);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%llx", 1700000000000ULL + static_cast<unsigned long long>(i));
        roster += "[\"" + name + "@localhost\"] = { [\"subscription\"] = \"both\"; [\"groups\"] = {}; [\"name\"] = \"" +
                  name + " _cv_pr:" + stamp + "\"; };\n";
        writeStore(data, "vcard", name,
                   "name = \"vCard\"; attr = { xmlns = \"vcard-temp\" };\n"
                   "{ name = \"FN\"; attr = {}; \"Buddy " + std::to_string(i) + "\" };\n"
                   "{ name = \"EMAIL\"; attr = {}; { name = \"INTERNET\"; attr = {} }; { name = \"USERID\"; attr = {}; \"" +
                       name + "@mail.example\" } };\n");
    }
    writeStore(data, "roster", "bench", roster);
}

class Timings : public AccountManagerCallbacks {
public:
    void OnLoggedIn(const XmppLocalAddress*) override { loggedIn = Clock::now(); }
    void OnDisconnected(int reason) override { disconnected = reason; }
    void OnRosterUpdate(const RosterReport& roster) override
    {
        if (rosterLines < 0) {
            firstRoster = Clock::now();
            rosterLines = static_cast<int>(roster.size());
        }
    }
    void OnInvitationReceived(const char*) override {}
    void OnPasswordChange(bool) override {}
    void OnDeleteAccount(bool) override {}
    void OnRetrieveAccountAttributes(AccountAttributes* attributes, const char*) override
    {
        delete attributes;
        ++vCards;
        lastVCard = Clock::now();
    }
    void OnStoreAccountAttributes(bool) override {}
    void OnFindAccountsComplete(bool, const std::vector<AccountMatch>&) override {}
    void OnMessageReceived(XmppMessage* message) override { delete message; }

    Clock::time_point loggedIn{}, firstRoster{}, lastVCard{};
    int rosterLines = -1;
    int vCards = 0;
    int disconnected = -1;
};

double msSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int buddies = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    config_test::ConfigTestHome home;
    const std::string server = home.File("prosody");
    const int port = prosody_harness::PickFreePort();
    std::string error;
    if (!prosody_harness::WriteProsodySetup(server, port, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    writeAccounts(server + "/data", buddies);
    const pid_t pid = prosody_harness::StartProsody(server, port, 20000, error);
    if (pid <= 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::filesystem::create_directories(home.DataFolder());
    std::ofstream(home.DataFile("config.xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig><XmppServer><Name>127.0.0.1</Name><Port>"
        << port << "</Port><Domain>localhost</Domain></XmppServer></CommonConfig><ClientConfig><TlsEnabled>false"
        << "</TlsEnabled></ClientConfig></ConfigXml>\n";
    PeerConfigManager config;
    const char* arguments[] = {"login_roster_bench"};
    if (!config.Initialize(1, arguments)) {
        prosody_harness::StopProsody(pid, 5000);
        return 1;
    }
    const SteadyTickClock clock;
    std::printf("roster of %d buddies with vCards; polls every 100 ms\n", buddies);
    int status = 0;
    for (int run = 0; run < runs && status == 0; ++run) {
        Timings timings;
        auto manager = CreateAccountManager(config, &timings, clock);
        const Clock::time_point start = Clock::now();
        manager->Login("bench", "pw");
        int polls = 0;
        Clock::time_point nextPoll = start;
        // Own vCard and one per buddy; bounded at 30 s.
        while (timings.vCards < buddies + 1 && timings.disconnected < 0 && Clock::now() - start < std::chrono::seconds(30)) {
            nextPoll += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(nextPoll);
            manager->Poll();
            ++polls;
        }
        if (timings.vCards < buddies + 1) {
            std::printf("run %d: incomplete (%d vCards, disconnected %d)\n", run + 1, timings.vCards,
                        timings.disconnected);
            status = 1;
        } else {
            std::printf("run %d: logged in %.0f ms, roster (%d lines) %.0f ms, last vCard %.0f ms, %d polls\n", run + 1,
                        msSince(start, timings.loggedIn), timings.rosterLines, msSince(start, timings.firstRoster),
                        msSince(start, timings.lastVCard), polls);
        }
        manager.reset();
    }
    prosody_harness::StopProsody(pid, 5000);
    return status;
}
