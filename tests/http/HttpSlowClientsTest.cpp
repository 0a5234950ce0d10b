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
#include <vector>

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

// Keeps kSlowClients connections each sending one more byte of a head every
// second; a connection the server closed is replaced by a new one.
class Tricklers {
public:
    explicit Tricklers(int port) : _port(port), _thread([this] { Run(); }) {}
    ~Tricklers()
    {
        _done = true;
        _thread.join();
    }
    int Connections() const { return _connections; }

private:
    void Run()
    {
        const std::string head = "GET /slow HTTP/1.1\r\nUser-Agent: " + std::string(200, 's') + "\r\n\r\n";
        std::vector<std::unique_ptr<HttpTestClient>> clients(kSlowClients);
        std::vector<size_t> sent(kSlowClients, 0);
        while (!_done) {
            for (int i = 0; i < kSlowClients; ++i) {
                if (!clients[i] || !clients[i]->Send(head.substr(sent[i] % head.size(), 1))) {
                    clients[i] = std::make_unique<HttpTestClient>(_port);
                    sent[i] = 0;
                    ++_connections;
                    if (!clients[i]->Send(head.substr(0, 1)))
                        continue;
                }
                ++sent[i];
            }
            for (int step = 0; step < 20 && !_done; ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int _port;
    std::atomic<bool> _done{false};
    std::atomic<int> _connections{0};
    std::thread _thread;
};

TEST(HttpSlowClientsTest, TricklingHeadsHoldUpNoAnswer)
{
    RunningServer server(EchoPath, {}, std::chrono::milliseconds(250));
    Tricklers tricklers(server.Port());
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
