// Runs inside tools/daaplab/daaplab.sh (an mDNS daemon of its own): the
// manager's shares announced through the system's DNS-SD service, read back
// with avahi-browse, and withdrawn when their buddy goes offline. Skips
// outside the lab.
#include "DaapTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "http/HttpDaapServerManager.h"
#include "support/CommandOutput.h"

namespace http_test {
namespace {

// The resolved "_daap._tcp" lines of avahi-browse ("=;lo;IPv4;name;...").
std::vector<std::string> browse()
{
    tpn_test::CommandOutput run;
    EXPECT_TRUE(tpn_test::RunCommand("timeout 10 avahi-browse -rptk _daap._tcp 2>/dev/null", run));
    std::vector<std::string> lines;
    std::istringstream text(run.text);
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("=;", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

class DaapLabProbe : public DaapServerTest {
protected:
    void SetUp() override
    {
        if (std::getenv("DAAPLAB") == nullptr)
            GTEST_SKIP() << "runs inside tools/daaplab/daaplab.sh only";
    }
};

TEST_F(DaapLabProbe, SharesAreAnnouncedWithTheirTxtAndWithdrawnWhenTheBuddyGoes)
{
    HttpDaapServerManager manager(_cache.get(), {}, _clock);
    for (int cycle = 0; cycle < 3; ++cycle) {
        Grow(cycle == 0 ? 0 : 2, 2, {engine_test::Song(1, "One")});
        manager.RunPass();
        ASSERT_EQ(manager.ServerCount(), 1u);
        std::string line;
        ASSERT_TRUE(Eventually(
            [&] {
                std::vector<std::string> lines = browse();
                line = lines.empty() ? "" : lines.front();
                return !line.empty();
            },
            15000));
        // The name, this machine only (loopback), the port asked for, and
        // every TXT entry (avahi lists them in any order).
        EXPECT_NE(line.find(";lo;IPv4;Alice\\032-\\032Home;_daap._tcp;local;"), std::string::npos) << line;
        EXPECT_NE(line.find(";" + std::to_string(5689 + cycle) + ";"), std::string::npos) << line;
        for (const std::string& entry :
             std::vector<std::string>{"\"txtvers=1\"", "\"Version=196608\"", "\"Machine Name=Alice - Home\"",
                                      "\"Password=false\"", "\"Media Kinds Shared=1\"", "\"Machine ID=000123456789\"",
              "\"Database ID=" + std::to_string(5689 + cycle).substr(0, 4)})
            EXPECT_NE(line.find(entry), std::string::npos) << entry << " in " << line;

        // Offline: the share goes from the browse list.
        _clock.Advance(100000);
        manager.RunPass();
        EXPECT_EQ(manager.ServerCount(), 0u);
        EXPECT_TRUE(Eventually([] { return browse().empty(); }, 15000)) << "withdrawn";
    }
    manager.Shutdown();
    (void)manager.WaitForShutdown();
}

} // namespace
} // namespace http_test
