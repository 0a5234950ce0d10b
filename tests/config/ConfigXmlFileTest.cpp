// config.xml and buddies.xml as files: the merge over the built-in values,
// the written document, and the buddy list.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ConfigTestHome.h"
#include "config/BuddyListFile.h"
#include "config/ConfigXmlFile.h"
#include "messages/XmlDocument.h"

namespace {

using config_test::Document;
using config_test::ReadFile;
using config_test::WriteFile;

// The whole configuration as text, so that two configurations compare member by member.
std::string Text(const ConfigXml& config)
{
    // soap_serialize runs before soap_put, the gSOAP order for writing a value, so the whole
    // structure is written as one XML text.
    return writeXmlDocument(false, [&config](struct soap* context) {
        config.soap_serialize(context);
        (void)config.soap_put(context, "ConfigXml", nullptr);
    });
}

// name becomes the test's suffix, result is Load's expected return code, and expect applies the
// wanted changes to a fresh built-in configuration.
struct MergeCase {
    const char* name;
    std::string document;
    int result;
    // Turns the built-in values into what the merge must give.
    std::function<void(ConfigXml&)> expect;
};

class ConfigXmlMerge : public testing::TestWithParam<MergeCase> {
protected:
    tpn_test::TemporaryFolder _folder;
};

TEST_P(ConfigXmlMerge, MergesOnlySetValuesOverTheBuiltInOnes)
{
    const MergeCase& merge = GetParam();
    const std::string path = _folder.File("config.xml");
    WriteFile(path, merge.document);
    // Load merges into a configuration already holding the built-in values; comparing the whole
    // text catches any member changed that should not have been.
    ConfigXml config = ConfigXmlFile::BuiltIn();
    EXPECT_EQ(merge.result, ConfigXmlFile::Load(config, TpnFilePath::FromNative(path)));
    ConfigXml expected = ConfigXmlFile::BuiltIn();
    merge.expect(expected);
    EXPECT_EQ(Text(expected), Text(config));
}

// Every failing case expects the built-in values untouched; in the last case, even the HttpPort
// 5000 read before the broken RescanInterval is not kept.
const MergeCase kMergeCases[] = {
    {"OnlyHttpPort", Document("<ConfigXml><ClientConfig><HttpPort>5000</HttpPort></ClientConfig></ConfigXml>"),
     kXmlFileLoaded, [](ConfigXml& c) { c.ClientConfig.HttpPort = 5000; }},
    {"TlsOffEmptiesTheFileNames",
     Document("<ConfigXml><ClientConfig><TlsEnabled>false</TlsEnabled><TlsClientAuthenticationEnabled>true"
              "</TlsClientAuthenticationEnabled><Tls><PrivateKeyFile>k.pem</PrivateKeyFile></Tls></ClientConfig>"
              "</ConfigXml>"),
     kXmlFileLoaded,
     [](ConfigXml& c) {
         // With TLS off, all Tls file names go back to TlsConfig() defaults, and the file's
         // TlsClientAuthenticationEnabled true is not applied; it keeps its built-in value.
         c.ClientConfig.TlsEnabled = false;
         c.ClientConfig.Tls = TlsConfig();
     }},
    {"TlsNamesReplaced",
     Document("<ConfigXml><ClientConfig><TlsClientAuthenticationEnabled>true</TlsClientAuthenticationEnabled><Tls>"
              "<TrustedCAsFile>lab-ca.pem</TrustedCAsFile></Tls></ClientConfig></ConfigXml>"),
     kXmlFileLoaded,
     [](ConfigXml& c) {
         // Only the named TLS file is replaced; the other Tls names and TlsEnabled keep their
         // built-in values.
         c.ClientConfig.TlsClientAuthenticationEnabled = true;
         c.ClientConfig.Tls.TrustedCAsFile = "lab-ca.pem";
     }},
    {"UnsetValuesKeepTheBuiltInOnes",
     Document("<ConfigXml><CommonConfig><ConnectionServer><Name></Name><TcpPort>0</TcpPort></ConnectionServer>"
              "<NetworkScanInterval>4294967295</NetworkScanInterval></CommonConfig><InternalConfig>"
              "<ClientStreamCount>-1</ClientStreamCount></InternalConfig></ConfigXml>"),
     kXmlFileLoaded, [](ConfigXml&) {}},
    {"SetValuesOfEveryKind",
     Document("<ConfigXml><InternalConfig><UdpPacketsToSend>20</UdpPacketsToSend></InternalConfig><CommonConfig>"
              "<RunClient>false</RunClient><StunServer><Name1>127.0.0.1</Name1><Port2>3479</Port2></StunServer>"
              "<NetworkScanInterval>60</NetworkScanInterval></CommonConfig><Unknown>1</Unknown></ConfigXml>"),
     kXmlFileLoaded,
     [](ConfigXml& c) {
         // Integer, boolean, string and port values are all applied. Name2 and Port1 keep their
         // built-in values, and the <Unknown> element is ignored without failing the load.
         c.InternalConfig.UdpPacketsToSend = 20;
         c.CommonConfig.RunClient = false;
         c.CommonConfig.StunServer.Name1 = "127.0.0.1";
         c.CommonConfig.StunServer.Port2 = 3479;
         c.CommonConfig.NetworkScanInterval = 60;
     }},
    {"MissingRunServerIsTrue",
     Document("<ConfigXml><CommonConfig><RunClient>true</RunClient></CommonConfig></ConfigXml>"), kXmlFileLoaded,
     [](ConfigXml&) {}},
    {"WrongRoot", Document("<BuddyList><ClientConfig><HttpPort>5000</HttpPort></ClientConfig></BuddyList>"),
     kXmlFileNotRead, [](ConfigXml&) {}},
    {"NotXml", "HttpPort=5000\n", kXmlFileNotRead, [](ConfigXml&) {}},
    {"BrokenAfterAGoodSection",
     Document("<ConfigXml><ClientConfig><HttpPort>5000</HttpPort></ClientConfig><ServerConfig><RescanInterval>"
              "abc</RescanInterval></ServerConfig></ConfigXml>"),
     kXmlFileNotRead, [](ConfigXml&) {}},
};

// The case name gives each test its suffix, such as
// Cases/ConfigXmlMerge.MergesOnlySetValuesOverTheBuiltInOnes/OnlyHttpPort, so each name must be a
// valid gtest name.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigXmlMerge, testing::ValuesIn(kMergeCases),
                         [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(ConfigXmlFile, MissingFileLeavesTheConfigurationAndCreatesNothing)
{
    tpn_test::TemporaryFolder folder;
    ConfigXml config = ConfigXmlFile::BuiltIn();
    // A missing file gives kXmlFileNotOpened and leaves the configuration exactly built-in; the
    // ReadFile below shows no file was created.
    EXPECT_EQ(kXmlFileNotOpened, ConfigXmlFile::Load(config, TpnFilePath::FromNative(folder.File("config.xml"))));
    EXPECT_EQ(Text(ConfigXmlFile::BuiltIn()), Text(config));
    EXPECT_TRUE(ReadFile(folder.File("config.xml")).empty());
}

TEST(ConfigXmlFile, BuiltInServerNamesArePlaceholders)
{
    const ConfigXml config = ConfigXmlFile::BuiltIn();
    // The check takes the last 8 characters, the length of ".invalid".
    for (const TpnText& name : {config.CommonConfig.StunServer.Name1, config.CommonConfig.StunServer.Name2,
                                config.CommonConfig.ConnectionServer.Name, config.CommonConfig.XmppServer.Name,
                                config.CommonConfig.XmppServer.Domain, config.CommonConfig.SQLServer.Server})
        EXPECT_EQ(".invalid", name.substr(name.size() - 8)) << name;
}

TEST(ConfigXmlFile, SavedFileHasEveryMemberAndReadsBackEqual)
{
    tpn_test::TemporaryFolder folder;
    const TpnFilePath path = TpnFilePath::FromNative(folder.File("config.xml"));
    ConfigXml config = ConfigXmlFile::BuiltIn();
    config.ClientConfig.HttpPort = 5000;
    config.CommonConfig.ConnectionServer.Name = "J\xc3\xbcrgen & <co>";
    config.ServerConfig.ITunesLibraryFile = "/music/lib.xml";
    ASSERT_TRUE(ConfigXmlFile::Save(config, path));

    const std::string text = ReadFile(path.ToNative());
    // The document starts with the declaration, the root and the first member, RunClient, in that
    // order.
    EXPECT_EQ(0u, text.find(Document("<ConfigXml><CommonConfig><RunClient>true</RunClient>")));
    // The text "</ConfigXml>\n\n" is 14 characters (12 + 2 newlines), so finding it at size - 14
    // means the file ends with it.
    EXPECT_EQ(text.size() - 14, text.rfind("</ConfigXml>\n\n"));
    EXPECT_EQ(std::string::npos, text.find("xsi:type"));
    // Even an empty member is written as an empty element, so a saved file lists every member.
    EXPECT_NE(std::string::npos, text.find("<WinampPlaylistDirectory></WinampPlaylistDirectory>"));

    ConfigXml read = ConfigXmlFile::BuiltIn();
    EXPECT_EQ(kXmlFileLoaded, ConfigXmlFile::Load(read, path));
    // The name with ü, & and < reads back equal, so escaping and UTF-8 survive a save and load.
    EXPECT_EQ(Text(config), Text(read));
}

TEST(ConfigXmlFile, SaveFailsOnlyWhenTheFileCannotBeOpened)
{
    tpn_test::TemporaryFolder folder;
    // Save does not create the missing folder, so opening the file fails and Save returns false.
    EXPECT_FALSE(ConfigXmlFile::Save(ConfigXmlFile::BuiltIn(),
                                     TpnFilePath::FromNative(folder.File("missing/config.xml"))));
}

TEST(BuddyListFile, ReadsBuddiesInFileOrderAndKeepsTheListOnFailure)
{
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("buddies.xml");
    const TpnFilePath filePath = TpnFilePath::FromNative(path);
    BuddyList list;
    EXPECT_EQ(kXmlFileNotOpened, BuddyListFile::Load(filePath, list));

    WriteFile(path, Document("<BuddyList><buddies>carla</buddies><buddies>anna</buddies><buddies>bob</buddies>"
                             "</BuddyList>"));
    ASSERT_EQ(kXmlFileLoaded, BuddyListFile::Load(filePath, list));
    // The buddies keep the file's order; they are not sorted.
    EXPECT_EQ((std::vector<TpnText>{"carla", "anna", "bob"}), list.buddies);

    WriteFile(path, Document("<BuddyList><buddies>dora</buddies>"));
    EXPECT_EQ(kXmlFileNotRead, BuddyListFile::Load(filePath, list));
    // A failed read leaves the earlier three buddies in place.
    EXPECT_EQ(3u, list.buddies.size());

    WriteFile(path, Document("<BuddyList></BuddyList>"));
    ASSERT_EQ(kXmlFileLoaded, BuddyListFile::Load(filePath, list));
    // An empty list that loads without error replaces the earlier one; it does not add to it.
    EXPECT_TRUE(list.buddies.empty());
}

} // namespace
