// The client's connection after the server reset it. SIGPIPE keeps its
// default action in these cases, so a write that raised it would end the
// run: every write into the dead connection must fail with an error that
// reaches the connection's handler as a lost connection (an input/output
// error), as the library reports any other.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include <gloox/connectiondatahandler.h>
#include <gloox/logsink.h>

#include "network/LoopbackSockets.h"
#include "support/BrokenPipeAction.h"
#include "xmpp/OrderlyTcpConnection.h"

namespace {

class RecordingDataHandler : public gloox::ConnectionDataHandler {
public:
    void handleReceivedData(const gloox::ConnectionBase*, const std::string&) override {}
    void handleConnect(const gloox::ConnectionBase*) override {}
    // Only records: the connection stays open, as it does while the library
    // goes on sending what it had queued.
    void handleDisconnect(const gloox::ConnectionBase*, gloox::ConnectionError error) override
    {
        errors.push_back(error);
    }

    std::vector<gloox::ConnectionError> errors;
};

struct ResetCase {
    const char* name;
    bool readFirst; // the reset is seen by a read before the writes
};

class OrderlyTcpConnectionAfterReset : public testing::TestWithParam<ResetCase> {};

TEST_P(OrderlyTcpConnectionAfterReset, EveryWriteFailsAsALostConnection)
{
    tpn_test::DefaultBrokenPipeAction defaultAction;
    tpn_test::ConnectedSockets sockets;
    gloox::LogSink log;
    RecordingDataHandler handler;
    OrderlyTcpConnection connection(&handler, log, "127.0.0.1", 5222);
    const int client = sockets.ReleaseClient();
    connection.setSocket(client);

    linger abort{1, 0};
    ASSERT_EQ(0, setsockopt(sockets.Server(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
    sockets.CloseServer();
    pollfd entry{client, POLLIN, 0};
    ASSERT_EQ(1, poll(&entry, 1, 5000)) << "the reset arrives";

    std::vector<gloox::ConnectionError> expected;
    if (GetParam().readFirst) {
        EXPECT_EQ(gloox::ConnIoError, connection.recv(0));
        expected.push_back(gloox::ConnIoError);
    }
    // A vCard set of 200 KB, then roster pushes' answers.
    EXPECT_FALSE(connection.send(std::string(200 * 1024, 'v')));
    expected.push_back(gloox::ConnIoError);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(connection.send("<iq type='result' id='push" + std::to_string(i) + "'/>"));
        expected.push_back(gloox::ConnIoError);
    }
    EXPECT_EQ(expected, handler.errors);
}

const ResetCase kResetCases[] = {
    {"SeenByAReadFirst", true},
    {"SeenByTheFirstWrite", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OrderlyTcpConnectionAfterReset, testing::ValuesIn(kResetCases),
                         [](const testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

} // namespace
