/*
 * Builds the lab in dependency order. Certificates come first because the connection server loads
 * them when it starts. The data folder then gets ca.pem and a config.xml naming the ports of that
 * server, the STUN responder and HeldPort. The preferences and the installed program come last.
 * Teardown kills any peer still running before the server stops.
 */
#include "RealPeerLab.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DemoCertificates.h"
#include "support/PeerProgramCopy.h"
#include "ui/core/PeerProcess.h"

namespace ui_core_test {

namespace fs = std::filesystem;

// Binding a zeroed sockaddr_in takes every address and lets the kernel choose the port, and listen
// keeps it held. SOCK_CLOEXEC keeps processes started through exec from inheriting the socket, so
// closing it here frees the port.
HeldPort::HeldPort()
{
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    EXPECT_EQ(::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(_socket, 1), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
}

HeldPort::~HeldPort()
{
    ::close(_socket);
}

RealPeerLab::RealPeerLab(const std::string& account)
{
    std::string error;
    const std::string certificates = home.File("server");
    // Creates a CA and a localhost certificate under home/server, where server.pem, server-key.pem
    // and ca.pem are read below.
    EXPECT_TRUE(makeDemoCertificates(certificates, "localhost", error)) << error;
    ServerOptions options;
    options.certificateFile = certificates + "/server.pem";
    options.keyFile = certificates + "/server-key.pem";
    server = std::make_unique<ConnectionServer>(options);
    EXPECT_TRUE(server->Start(error)) << error;
    EXPECT_TRUE(stun.IsListening());

    fs::create_directories(home.DataFolder());
    // TrustedCAsFile names ca.pem relatively, so the CA is copied into the data folder beside
    // config.xml.
    fs::copy_file(certificates + "/ca.pem", home.DataFile("ca.pem"));
    // HttpPort names the held port so the peer must choose another, and the TCP and UDP ports are
    // those the started server reports.
    std::ofstream(home.DataFile("config.xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig><StunServer>"
        << "<Name1>127.0.0.1</Name1><Name2>127.0.0.2</Name2><Port1>" << stun.Port1() << "</Port1><Port2>"
        << stun.Port2() << "</Port2></StunServer><ConnectionServer><Name>localhost</Name><UdpPort>"
        << server->GetUdpPort() << "</UdpPort><TcpPort>" << server->GetTcpPort()
        << "</TcpPort></ConnectionServer></CommonConfig><ClientConfig><HttpPort>" << configuredPort.port
        << "</HttpPort><TlsEnabled>true</TlsEnabled><Tls><TrustedCAsFile>ca.pem</TrustedCAsFile></Tls>"
           "</ClientConfig></ConfigXml>";

    // The user's account as the desktop program stores it at a login.
    preferences = std::make_unique<UserPreferences>();
    EXPECT_TRUE(preferences->SetUtf8StringValue(u"Account Name", TpnUtf8String(account)));
    EXPECT_TRUE(preferences->SetUtf8StringValue(u"Peer Location", TpnUtf8String("DESKTOP")));
    EXPECT_TRUE(preferences->SetEncryptedString(TpnUtf8String("secret")));
    EXPECT_TRUE(preferences->SetIntValue(u"Files Sharing", 0));
    EXPECT_TRUE(preferences->SetIntValue(u"Playlists Sharing", 0));

    // Installs the program at the path peer_process searches, so the destructor's FindRunningPeer
    // finds it.
    tpn_test::InstallPeerProgram(TPN_PEER_PROGRAM, peer_process::PeerProgramPath(Installation()));
}

RealPeerLab::~RealPeerLab()
{
    // The peer is killed before the server it connects to is stopped.
    if (pid_t left = peer_process::FindRunningPeer(peer_process::PeerProgramPath(Installation())))
        ::kill(left, SIGKILL);
    server->Stop();
}

int RealPeerLab::WaitForStoredPort()
{
    using namespace std::chrono_literals;
    // Polls every 50 ms for up to 600 rounds, about 30 s. A missing or 0 value keeps it waiting;
    // only a positive port is returned.
    for (int i = 0; i < 600; ++i) {
        int port = 0;
        if (preferences->GetIntValue(u"HTTP Port", port) && port > 0)
            return port;
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

} // namespace ui_core_test
