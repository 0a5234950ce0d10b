/*
 * Checks how the mail socket tunnels through proxies, in two ways. RealProxyTest starts real
 * SOCKS5, SOCKS4 and HTTP proxies as background processes in front of a loopback Python SMTP
 * server, runs full SMTP sessions through them and compares the socket error each setup yields.
 * ScriptedProxyTest plays a proxy from canned bytes. It checks that CWSocket reads exactly the
 * proxy's reply and leaves the following server greeting unread, or else fails with the expected
 * error and a closed socket.
 */
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MailTestSupport.h"
#include "support/TemporaryFolder.h"
#include "ui/mail/CWSocket.h"
#include "ui/mail/SMTPConnection.h"

using mail_test::BackgroundProcess;
using mail_test::FixedMailEnvironment;
using mail_test::FreeLoopbackPort;
using mail_test::ScriptedServer;

namespace {

// Real proxies in front of the loopback submission server. danted refuses
// (SOCKS4 status 91) connections to `blockedPort`; tinyproxy asks for
// "user"/"pass" and lets CONNECT reach the mail server's port only.
class RealProxyTest : public testing::Test {
protected:
    // Callers must check Ready() on the returned process before they connect to the port. With
    // withLogin set, microsocks requires the user/pass pair that the Socks5 test sends; otherwise
    // it admits any client.
    std::unique_ptr<BackgroundProcess> StartMicrosocks(int port, bool withLogin)
    {
        std::vector<std::string> argv{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        if (withLogin)
            argv.insert(argv.end(), {"-u", "user", "-P", "pass"});
        return std::make_unique<BackgroundProcess>(argv, port);
    }

    std::unique_ptr<BackgroundProcess> StartDanted(int port)
    {
        // The config is built in the test folder. It uses no client or SOCKS authentication,
        // admits loopback clients only, and drops to nobody when run as root. The block rule for
        // blockedPort comes before the catch-all pass rule, so requests to that port are refused.
        std::string config = folder.File("danted.conf");
        std::ofstream(config) << "logoutput: " << folder.File("danted.log") << "\n"
                              << "internal: 127.0.0.1 port = " << port << "\n"
                              << "external: 127.0.0.1\n"
                                 "clientmethod: none\n"
                                 "socksmethod: none\n"
                              << (::geteuid() == 0 ? "user.unprivileged: nobody\n" : "")
                              << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                 "socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = "
                              << blockedPort << " }\n"
                              << "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
        return std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"/usr/sbin/danted", "-f", config, "-p", folder.File("danted.pid")}, port);
    }

    std::unique_ptr<BackgroundProcess> StartTinyproxy(int port)
    {
        std::string config = folder.File("tinyproxy.conf");
        // BasicAuth rejects requests that lack the user/pass pair, and ConnectPort limits CONNECT
        // to smtpPort. This setup produces the different failures that HttpConnect expects.
        std::ofstream(config) << "Port " << port << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\n"
                              << (::geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "")
                              << "LogLevel Critical\nAllow 127.0.0.1\nBasicAuth user pass\n"
                              << "ConnectPort " << smtpPort << "\n";
        return std::make_unique<BackgroundProcess>(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config},
                                                   port);
    }

    // Connects through the proxy to `targetPort`; returns the socket error
    // number, 0 when the whole SMTP session went through.
    int Session(int type, int proxyPort, const std::string& user, const std::string& password, int targetPort)
    {
        // Each session builds a fresh connection whose host and port are the SMTP target, while
        // the proxy fields send the TCP connection through the proxy. The tests below use type 1
        // for SOCKS4, 2 for SOCKS5 and 3 for HTTP CONNECT.
        CVrkSMTPConnection connection({"127.0.0.1", targetPort, u"sender@example.org", u"secret12", u"s@example.org"});
        connection.m_dwTimeout = 30000;
        connection.m_ProxyType = type;
        connection.m_sProxyServer = "127.0.0.1";
        connection.m_nProxyPort = proxyPort;
        connection.m_sProxyUserName = user;
        connection.m_sProxyPassword = password;
        try {
            // Connect includes the login, so reaching the return of 0 means the tunnel carried a
            // complete authenticated SMTP exchange.
            connection.Connect();
            connection.Disconnect();
            return 0;
        } catch (const CVrkSMTPException& error) {
            // A proxy failure must surface in the socket facility. Any other facility is flagged
            // here, but the code is still returned so the caller's comparison also runs.
            EXPECT_EQ(error.Facility(), kSmtpFacilityWin32) << error.Code();
            return int(error.Code());
        }
    }

    // Members initialise in declaration order, so the folder and both ports exist before smtp's
    // argument list is built from them.
    FixedMailEnvironment environment;
    tpn_test::TemporaryFolder folder;
    int smtpPort = FreeLoopbackPort();
    // No process ever listens on blockedPort. It only serves as a destination that the proxies are
    // configured to refuse.
    int blockedPort = FreeLoopbackPort();
    BackgroundProcess smtp{{"/usr/bin/python3", std::string(TPN_SOURCE_DIR) + "/tests/ui/mail/smtp_server.py",
                            std::to_string(smtpPort), "sender@example.org", "secret12", folder.Path(), "100000"},
                           smtpPort};
};

TEST_F(RealProxyTest, Socks5)
{
    ASSERT_TRUE(smtp.Ready());
    int open = FreeLoopbackPort();
    auto plain = StartMicrosocks(open, false);
    ASSERT_TRUE(plain->Ready());
    EXPECT_EQ(Session(2, open, "", "", smtpPort), 0);
    EXPECT_EQ(Session(2, open, "someone", "anything", smtpPort), 0); // method 0 chosen anyway

    int guarded = FreeLoopbackPort();
    auto login = StartMicrosocks(guarded, true);
    ASSERT_TRUE(login->Ready());
    // With a login required, a wrong password gives access denied. Empty credentials give
    // connection refused, the same code as the scripted "socks5 method 255" case.
    EXPECT_EQ(Session(2, guarded, "user", "pass", smtpPort), 0);
    EXPECT_EQ(Session(2, guarded, "user", "wrong", smtpPort), kSocketAccessDenied);
    EXPECT_EQ(Session(2, guarded, "", "", smtpPort), kSocketConnectionRefused);
}

TEST_F(RealProxyTest, Socks4)
{
    ASSERT_TRUE(smtp.Ready());
    int port = FreeLoopbackPort();
    auto danted = StartDanted(port);
    ASSERT_TRUE(danted->Ready());
    EXPECT_EQ(Session(1, port, "", "", smtpPort), 0);
    // The request to blockedPort reaches danted but hits the block rule. The client reports this
    // as request refused, matching the scripted "socks4 refused" case.
    EXPECT_EQ(Session(1, port, "", "", blockedPort), kSocketRequestRefused);
}

TEST_F(RealProxyTest, HttpConnect)
{
    ASSERT_TRUE(smtp.Ready());
    int port = FreeLoopbackPort();
    auto tinyproxy = StartTinyproxy(port);
    ASSERT_TRUE(tinyproxy->Ready());
    // Every HTTP failure maps to the same request-aborted code whatever the status; the trailing
    // comments name the status tinyproxy answers with.
    EXPECT_EQ(Session(3, port, "user", "pass", smtpPort), 0);
    EXPECT_EQ(Session(3, port, "", "", smtpPort), kSocketRequestAborted);             // 407
    EXPECT_EQ(Session(3, port, "user", "wrong", smtpPort), kSocketRequestAborted);    // 401
    EXPECT_EQ(Session(3, port, "user", "pass", blockedPort), kSocketRequestAborted);  // 403
}

// Scripted proxies: the proxy's answer, then what the client must still
// find unread on the socket afterwards.
TEST(ScriptedProxyTest, RepliesAreReadToTheirEndAndNoFurther)
{
    const std::string greeting = "220 mail ready\r\n";
    // A SOCKS5 reply that carries a host name; its case name gives its length as 17 bytes. The
    // client must read exactly that many bytes, or the greeting behind it is damaged.
    const std::string socks5Name = std::string("\x05\x00\x00\x03\x0a", 5) + "abcdefghij" + std::string("\x02\x4b", 2);
    // Each case gives the proxy protocol, the bytes the proxy sends and the expected error.
    // Successful cases append the SMTP greeting, so the test can see that nothing past the proxy
    // reply was consumed. The failing cases cover a reply one byte short, which must time out, a
    // four-digit HTTP status, a status line with no blank, and 70 KiB of header with no line end,
    // which must be rejected rather than read without limit.
    struct Case {
        const char* name;
        int type;
        std::string answer;
        int error; // 0: connected, greeting unread
    } cases[] = {
        {"socks4 granted", 1, std::string("\x00\x5a\x02\x4b\x7f\x00\x00\x01", 8) + greeting, 0},
        {"socks4 seven bytes then silence", 1, std::string("\x00\x5a\x02\x4b\x7f\x00\x00", 7), kSocketTimedOut},
        {"socks4 refused", 1, std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8), kSocketRequestRefused},
        {"socks5 name reply of 17 bytes", 2, std::string("\x05\x00", 2) + socks5Name + greeting, 0},
        {"socks5 ipv4 reply", 2, std::string("\x05\x00\x05\x00\x00\x01\x7f\x00\x00\x01\x02\x4b", 12) + greeting, 0},
        {"socks5 address type 4", 2, std::string("\x05\x00\x05\x00\x00\x04", 6) + std::string(18, '\0'),
         kSocketBadParameter},
        {"socks5 refused", 2, std::string("\x05\x00\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 12),
         kSocketRequestRefused},
        {"socks5 method 255", 2, std::string("\x05\xff", 2), kSocketConnectionRefused},
        {"http 200", 3, "HTTP/1.0 200 Connection established\r\nX: y\r\n\r\n" + greeting, 0},
        {"http 2000", 3, "HTTP/1.0 2000 odd\r\n\r\n", kSocketRequestAborted},
        {"http without a blank", 3, "HTTP/1.0\r\n\r\n", kSocketRequestAborted},
        {"http endless head", 3, std::string(70 * 1024, 'x'), kSocketRequestAborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted proxy first reads one request. For SOCKS5 it sends the two-byte method
        // answer and waits for the connect request before sending the rest, so the two round trips
        // of that protocol happen in order. The other protocols get the whole answer at once.
        ScriptedServer proxy([&](int fd) {
            char request[512];
            (void)::recv(fd, request, sizeof request, 0); // greeting or request
            if (c.type == 2) {
                ScriptedServer::Send(fd, c.answer.substr(0, 2));
                // When the answer is only the method choice, no second request is awaited, because
                // the client is expected to give up there.
                if (c.answer.size() > 2 && ::recv(fd, request, sizeof request, 0) > 0)
                    ScriptedServer::Send(fd, c.answer.substr(2));
            } else {
                ScriptedServer::Send(fd, c.answer);
            }
            // Holding the socket open keeps any unread greeting bytes available for the check
            // below.
            ScriptedServer::ReadLine(fd); // until the client closes or 5 s pass
        });
        // A bare CWSocket is used, not an SMTP connection, so the test sees exactly what the proxy
        // handshake left on the socket.
        CWSocket socket;
        socket.Create();
        int error = 0;
        try {
            // SOCKS4 gets a numeric target address, while the other two pass a host name for the
            // proxy to resolve. The empty strings ask for no proxy login, and 300 is the handshake
            // timeout given to every case.
            if (c.type == 1)
                socket.ConnectViaSocks4("127.0.0.1", 587, "127.0.0.1", proxy.Port(), 300);
            else if (c.type == 2)
                socket.ConnectViaSocks5("mail.example", 587, "127.0.0.1", proxy.Port(), "", "", 300);
            else
                socket.ConnectViaHttpProxy("mail.example", 587, "127.0.0.1", proxy.Port(), "", "", "agent", 300);
        } catch (const CWSocketException& failure) {
            error = failure.Error();
        }
        EXPECT_EQ(error, c.error);
        // On success the next bytes must be exactly the greeting. On failure, the failing call
        // must have closed the socket.
        if (error == 0) {
            std::string rest(64, '\0');
            ASSERT_TRUE(socket.IsReadable(2000));
            // Receive returns the byte count, which trims the 64-byte buffer to what actually
            // arrived.
            rest.resize(socket.Receive(rest.data(), rest.size()));
            EXPECT_EQ(rest, greeting);
        } else {
            EXPECT_FALSE(socket.IsOpen());
        }
    }
}

} // namespace
