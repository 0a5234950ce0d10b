// Fifty connections trickling their heads one byte a second while another
// client fetches answers: the loop must serve the fast one throughout. The
// loop thread's CPU time over the run is printed for the record; the test
// judges the answers only.
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace http_test {
namespace {

constexpr int kSlowClients = 50;
constexpr int kAnswers = 200;
constexpr auto kAnswerSpacing = std::chrono::milliseconds(25);

// User plus system time of one thread of this process, in milliseconds.
long threadCpuMilliseconds(pid_t threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0;
    long system = 0;
    // After the name: state is field 3, utime field 14, stime field 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::stol(field);
        if (index == 15)
            system = std::stol(field);
    }
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

TEST(HttpSlowClientsTest, TricklingHeadsHoldUpNoAnswer)
{
    RunningServer server(EchoPath, {}, std::chrono::milliseconds(250));
    Tricklers tricklers(server.Port(), kSlowClients);
    ASSERT_TRUE(Eventually([&] { return tricklers.Connections() >= kSlowClients; }));

    long cpuBefore = threadCpuMilliseconds(server.ThreadId());
    auto start = std::chrono::steady_clock::now();
    HttpTestClient client(server.Port());
    int answered = 0;
    for (int i = 0; i < kAnswers; ++i) {
        const std::string path = "/fast/" + std::to_string(i);
        ASSERT_TRUE(client.Get(path));
        std::optional<HttpAnswer> answer = client.ReadAnswer(2000);
        ASSERT_TRUE(answer) << "answer " << i;
        EXPECT_EQ(path, answer->body);
        ++answered;
        std::this_thread::sleep_for(kAnswerSpacing);
    }
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    long cpu = threadCpuMilliseconds(server.ThreadId()) - cpuBefore;
    EXPECT_EQ(kAnswers, answered);
    std::cout << "server thread CPU time: " << cpu << " ms over " << wall.count() << " ms with " << kSlowClients
              << " trickling connections (" << tricklers.Connections() << " opened in all)" << std::endl;
}

} // namespace
} // namespace http_test
