// The configuration documents as plain binding classes: roots without a
// type attribute, sections and members in declaration order.
#include <gtest/gtest.h>

#include <string>

#include "XmlTestSupport.h"
#include "messages/XmlDocument.h"

namespace {

// soap_serialize runs before soap_put, the gSOAP order, so the object graph is marked before it is
// written.
template <class T>
std::string WriteRoot(const T& object, const char* tag) {
    return writeXmlDocument(false, [&object, tag](struct soap* context) {
        object.soap_serialize(context);
        (void)object.soap_put(context, tag, nullptr);
    });
}

template <class T>
bool ReadRoot(const std::string& document, const char* tag, T& object) {
    // Succeeds only when the root element carries the given tag.
    return readXmlDocument(reinterpret_cast<const unsigned char*>(document.data()), document.size(),
                           [&object, tag](struct soap* context) { return object.soap_get(context, tag, nullptr); });
}

TEST(ConfigDocument, SectionsAndMembersInOrderWithoutTypes) {
    ConfigXml config;
    config.ClientConfig.HttpPort = 4689;
    config.ClientConfig.Tls.TrustedCAsFile = "ca.pem";
    const std::string text = WriteRoot(config, "ConfigXml");
    // The document begins with the declaration and the constructed defaults: both Run flags true
    // and an empty first STUN name.
    EXPECT_EQ(0u, text.find(xml_test::kDeclaration + "<ConfigXml><CommonConfig><RunClient>true</RunClient>"
                                                     "<RunServer>true</RunServer><StunServer><Name1></Name1>"));
    EXPECT_EQ(std::string::npos, text.find("xsi:type"));
    size_t position = 0;
    for (const char* name : {"CommonConfig", "ConnectionServer", "AgentXSocket", "XmppServer", "SQLServer",
                             "NetworkScanInterval", "ServerConfig", "WinampPlaylistDirectory", "ClientConfig",
                             "HttpPort", "TlsClientAuthenticationEnabled", "Tls", "TrustedCAsFile",
                             "InternalConfig", "UdpPacketsToSend"}) {
        // Each search starts at the previous match, so the loop fails unless every name comes
        // after the one before it.
        const size_t found = text.find(std::string("<") + name + ">", position);
        ASSERT_NE(std::string::npos, found) << name;
        position = found;
    }
    ConfigXml read;
    ASSERT_TRUE(ReadRoot(text, "ConfigXml", read));
    EXPECT_EQ(4689, read.ClientConfig.HttpPort);
    EXPECT_EQ("ca.pem", read.ClientConfig.Tls.TrustedCAsFile);
    // Members left as constructed read back unchanged: -1 for the stream count, and 4294967295,
    // the largest 32-bit unsigned value, for the scan interval.
    EXPECT_EQ(-1, read.InternalConfig.ClientStreamCount);
    EXPECT_EQ(4294967295u, read.CommonConfig.NetworkScanInterval);
}

TEST(ConfigDocument, BuddyListKeepsFileOrder) {
    BuddyList buddies;
    ASSERT_TRUE(ReadRoot(xml_test::Document("<BuddyList><buddies>anna</buddies><buddies>bob</buddies>"
                                            "<buddies>J\xc3\xbcrgen</buddies></BuddyList>"),
                         "BuddyList", buddies));
    EXPECT_EQ((std::vector<std::string>{"anna", "bob", "J\xc3\xbcrgen"}), buddies.buddies);
    // Writing turns the two UTF-8 bytes of ü into numeric references (195 and 188 are 0xC3 and
    // 0xBC), and the order read from the file is kept.
    EXPECT_EQ(xml_test::Document("<BuddyList><buddies>anna</buddies><buddies>bob</buddies><buddies>J&#195;&#188;"
                                 "rgen</buddies></BuddyList>"),
              WriteRoot(buddies, "BuddyList"));
    BuddyList other;
    // A root with another name fails the read.
    EXPECT_FALSE(ReadRoot(xml_test::Document("<Buddies></Buddies>"), "BuddyList", other));
}

}  // namespace
