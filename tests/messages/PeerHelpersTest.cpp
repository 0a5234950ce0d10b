// Peer identity, addresses, the profile's own text, and the command
// builders.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "XmlTestSupport.h"
#include "messages/XmlCommandBuilders.h"

namespace {

using xml_test::ToText;

// Zero-initialising the whole struct leaves the padding and sin_zero at zero, so results can be
// compared with memcmp; the address and port are stored in network order.
sockaddr_in SocketAddress(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &address.sin_addr);
    address.sin_port = htons(port);
    return address;
}

TEST(XmlSockAddr, FromAndToSocketAddress) {
    const XmlSockAddr address(SocketAddress("10.0.0.1", 9100));
    // The constructor turns network order into the number 10 * 2^24 + 1 = 167772161.
    EXPECT_EQ(167772161u, address.ip);
    EXPECT_EQ(9100, address.port);
    sockaddr_in back;
    // The 0xAB fill makes memcmp fail if toSockaddrIn leaves any byte unset, sin_zero included.
    std::memset(&back, 0xAB, sizeof back);
    toSockaddrIn(address, &back);
    const sockaddr_in expected = SocketAddress("10.0.0.1", 9100);
    EXPECT_EQ(0, std::memcmp(&expected, &back, sizeof back));
}

TEST(Peer, DisplayNameAndCaseInsensitiveOrder) {
    EXPECT_EQ("Anna - Home", Peer("Anna", "Home").GetDisplayName());
    const Peer upper("Anna", "Home");
    const Peer lower("anna", "home");
    // Neither order holds, so names that differ only in case are equivalent.
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);
    // The screen names are equal apart from case, so the second name decides: Home comes before
    // Work.
    EXPECT_TRUE(Peer("ANNA", "Home") < Peer("anna", "Work"));
    EXPECT_FALSE(Peer("anna", "Work") < Peer("ANNA", "Home"));
    EXPECT_TRUE(Peer("anna", "Zoo") < Peer("Bob", "Attic"));  // the screen name decides first
}

TEST(PeerProfile, OwnTextReadsBackAndOtherRootsAreRefused) {
    XmlSockAddr tcp;
    tcp.ip = 3232235778u;
    tcp.port = 5000;
    XmlSockAddr udp = tcp;
    udp.port = 5001;
    PeerProfile profile(tcp, udp, "00-11-22-33-44-55", 3, 920);
    const std::string text = profile.ToXmlString();
    EXPECT_EQ(0u, text.find(xml_test::kDeclaration + "<PeerProfile><peerLocalSockAddr><ip>3232235778</ip>"));
    EXPECT_EQ(std::string::npos, text.find("xsi:type"));

    PeerProfile read;
    ASSERT_TRUE(read.FromXmlString(text.c_str()));
    EXPECT_EQ(3232235778u, read.peerLocalSockAddr.ip);
    EXPECT_EQ(5000, read.peerLocalSockAddr.port);
    EXPECT_EQ(5001, read.peerLocalUdpAddr.port);
    EXPECT_EQ("00-11-22-33-44-55", read.peerLocalMacAddr);
    EXPECT_EQ(3u, read.peerLocalNatCategory);
    EXPECT_EQ(920u, read.peerBuildNumber);

    const std::string wrongRoot = xml_test::Document("<Profile><peerBuildNumber>1</peerBuildNumber></Profile>");
    EXPECT_FALSE(read.FromXmlString(wrongRoot.c_str()));
    // A non-number in a member fails the read, and the values from the earlier read stay as they
    // were.
    EXPECT_FALSE(read.FromXmlString("<PeerProfile><peerBuildNumber>x</peerBuildNumber></PeerProfile>"));
    EXPECT_EQ(920u, read.peerBuildNumber);
    EXPECT_EQ("00-11-22-33-44-55", read.peerLocalMacAddr);
}

std::unique_ptr<XmlCommand> ReadCommand(XmlBuffer& buffer) {
    // 0x1F is the first byte of a gzip stream, so a buffer with isText false holds the compressed
    // form.
    EXPECT_EQ(0x1F, buffer.data[0]);
    XmlCommand* command = nullptr;
    EXPECT_TRUE(TpnXml::ParseFromBuffer(buffer.data, buffer.size, &command));
    // The builder left the buffer allocated with new[], and it is freed here once parsed.
    delete[] buffer.data;
    return std::unique_ptr<XmlCommand>(command);
}

// The command a builder made, with the members it fills put back to their
// initial values, must equal a default command.
void ExpectOnlyTheseFilled(XmlCommand command, const std::function<void(XmlCommand&)>& clearFilled) {
    // After the builder's members are cleared, the whole command's text must equal a default one,
    // so no other member was touched.
    clearFilled(command);
    EXPECT_EQ(ToText(XmlCommand()), ToText(command));
}

TEST(XmlCommandBuilders, AcceptFillsItsMembers) {
    XmlBuffer buffer;
    buffer.isText = false;
    // The builders take the address and ports in network order, and the profile read back holds
    // them as host numbers: 3232235778, 5000 and 5001.
    const uint32_t ip = htonl(3232235778u);
    BuildXmlCommandAccept({"bob", "carl"}, "mac", buffer, Peer("anna", "Laptop"), "pw", ip, htons(5000),
                          htons(5001), 2, 60, -9, 41, 3, kPeerBuildNumber);
    const auto command = ReadCommand(buffer);
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(XML_COMMAND_ACCEPT, command->commandType);
    EXPECT_EQ("anna - Laptop", command->aPeer.GetDisplayName());
    EXPECT_EQ("anna - Laptop", command->me.GetDisplayName());
    EXPECT_EQ("pw", command->password);
    EXPECT_EQ((std::vector<std::string>{"bob", "carl"}), command->buddies);
    EXPECT_EQ(2u, command->natCategory);
    EXPECT_EQ(60u, command->timeout);
    EXPECT_EQ(-9, command->peerServerState.databaseSignature);
    EXPECT_EQ(41u, command->peerServerState.databaseRevision);
    EXPECT_EQ(3u, command->peerServerState.peerLoad);
    PeerProfile profile;
    ASSERT_TRUE(profile.FromXmlString(command->peerServerProfile.c_str()));
    EXPECT_EQ(3232235778u, profile.peerLocalSockAddr.ip);
    EXPECT_EQ(5000, profile.peerLocalSockAddr.port);
    EXPECT_EQ(3232235778u, profile.peerLocalUdpAddr.ip);
    EXPECT_EQ(5001, profile.peerLocalUdpAddr.port);
    EXPECT_EQ("mac", profile.peerLocalMacAddr);
    EXPECT_EQ(2u, profile.peerLocalNatCategory);
    // The build number passed as kPeerBuildNumber reads back as 920.
    EXPECT_EQ(920u, profile.peerBuildNumber);
    ExpectOnlyTheseFilled(*command, [](XmlCommand& c) {
        c.commandType = XML_COMMAND_UNKNOWN;
        c.aPeer = Peer();
        c.me = Peer();
        c.password.clear();
        c.buddies.clear();
        c.natCategory = 0;
        c.peerServerProfile.clear();
        c.timeout = 0;
        c.peerServerState = PeerState();
    });
}

TEST(XmlCommandBuilders, ConnectFillsItsMembers) {
    XmlBuffer buffer;
    buffer.isText = false;
    BuildXmlCommandConnect({"anna"}, "mac", buffer, Peer("bob", "Desk"), Peer("anna", "Laptop"), "pw",
                           htonl(167772161u), htons(6000), htons(6001), 4, 4294967295u, 60, kPeerBuildNumber);
    const auto command = ReadCommand(buffer);
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(XML_COMMAND_CONNECT, command->commandType);
    // The first peer argument becomes me and the second becomes aPeer.
    EXPECT_EQ("anna - Laptop", command->aPeer.GetDisplayName());
    EXPECT_EQ("bob - Desk", command->me.GetDisplayName());
    EXPECT_EQ(4294967295u, command->connectionId);
    PeerProfile profile;
    ASSERT_TRUE(profile.FromXmlString(command->peerClientProfile.c_str()));
    EXPECT_EQ(167772161u, profile.peerLocalSockAddr.ip);
    EXPECT_EQ(6001, profile.peerLocalUdpAddr.port);
    // Unlike Accept, Connect fills connectionId and the client profile, and leaves the server
    // profile and state alone.
    ExpectOnlyTheseFilled(*command, [](XmlCommand& c) {
        c.commandType = XML_COMMAND_UNKNOWN;
        c.aPeer = Peer();
        c.me = Peer();
        c.password.clear();
        c.buddies.clear();
        c.natCategory = 0;
        c.peerClientProfile.clear();
        c.connectionId = 0;
        c.timeout = 0;
    });
}

TEST(XmlCommandBuilders, ListRequestAlwaysCarriesTheBuildNumber) {
    XmlBuffer buffer;
    buffer.isText = false;
    BuildXmlCommandListRequest(Peer("anna", "Laptop"), "pw", buffer, {"bob"});
    XmlCommandListRequest* request = nullptr;
    ASSERT_TRUE(TpnXml::ParseFromBuffer(buffer.data, buffer.size, &request));
    delete[] buffer.data;
    // 920 arrives although no build number was passed to the builder.
    EXPECT_EQ(920u, request->peerBuildNumber);
    EXPECT_EQ("anna - Laptop", request->peer.GetDisplayName());
    EXPECT_EQ("pw", request->password);
    EXPECT_EQ(std::vector<std::string>{"bob"}, request->buddies);
    delete request;
}

TEST(XmlCommandBuilders, ProfileTravelsEscapedInsideTheCommand) {
    XmlBuffer buffer;
    // With isText true the buffer is plain text, so it can be read here as a C string.
    buffer.isText = true;
    BuildXmlCommandConnect({}, "m", buffer, Peer("a", "b"), Peer("c", "d"), "", 0, 0, 0, 0, 0, 0,
                           kPeerBuildNumber);
    const std::string text(reinterpret_cast<const char*>(buffer.data));
    delete[] buffer.data;
    // The profile is a whole XML document kept as a string member, so its markup and newline are
    // escaped as &lt;, &gt; and &#xA; inside the command.
    EXPECT_NE(std::string::npos, text.find("<peerClientProfile>&lt;?xml version=\"1.0\" encoding=\"UTF-8\"?&gt;"
                                           "&#xA;&lt;PeerProfile&gt;&lt;peerLocalSockAddr&gt;"));
}

}  // namespace
