// What the reader accepts: other writers' documents, tolerance of order,
// names, unknown elements and attributes, and the failures it reports.
#include <gtest/gtest.h>

#include <string>

#include "XmlTestSupport.h"

namespace {

using xml_test::Document;
using xml_test::Parse;

// This is the message-name element that opens each XFile document built here. It fills the
// first-child slot, so the elements after it are read as members.
const char* const kFileName = "<xml-message-name>XFile</xml-message-name>";

// Wraps the given members in an XFile root, placed after its name element.
std::string FileDocument(const std::string& members) {
    return Document(std::string("<XFile>") + kFileName + members + "</XFile>");
}

// The reader takes the first child as the message name without checking its tag. So 5 lands in
// xml_message_name, requestId keeps 0, and fileId is read normally.
TEST(XmlReader, FirstChildIsTheMessageNameWhateverItsName) {
    const auto parsed = Parse<XRequestFile>(
        Document("<XRequestFile><requestId>5</requestId><fileId>6</fileId></XRequestFile>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ("5", parsed->xml_message_name);
    EXPECT_EQ(0u, parsed->requestId);
    EXPECT_EQ(6u, parsed->fileId);
}

// When a scalar member appears twice, the later occurrence is ignored rather than overwriting the
// earlier one.
TEST(XmlReader, FirstValueOfATwiceGivenMemberWins) {
    const auto parsed = Parse<XFile>(FileDocument("<id>1</id><id>2</id><displayName>a</displayName>"
                                                  "<displayName>b</displayName>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(1u, parsed->id);
    EXPECT_EQ("a", parsed->displayName);
}

// Elements of a list member append to one list even when other members come between them. The
// second document shows two separate activePeers runs joining in document order.
TEST(XmlReader, ListRunsAppendInDocumentOrder) {
    const auto parsed = Parse<XFile>(
        FileDocument("<displayPath>a</displayPath><displayPath>b</displayPath><id>3</id><displayPath>c</displayPath>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), parsed->displayPath);
    EXPECT_EQ(3u, parsed->id);

    // <n/> fills the message-name slot that the first child always takes.
    const auto response = Parse<XmlCommandListResponse>(Document(
        "<XmlCommandListResponse><n/><activePeers><peer><screenName>a</screenName></peer></activePeers>"
        "<errorCode>XML-ERROR-OK</errorCode><activePeers><peer><screenName>b</screenName></peer></activePeers>"
        "</XmlCommandListResponse>"));
    ASSERT_NE(nullptr, response);
    ASSERT_NE(nullptr, response->activePeers);
    ASSERT_EQ(2u, response->activePeers->size());
    EXPECT_EQ("a", (*response->activePeers)[0].peer.screenName);
    EXPECT_EQ("b", (*response->activePeers)[1].peer.screenName);
}

// Prefixes on element names are dropped and attributes such as xsi:type and xsi:nil are ignored.
// Comments are skipped. An unknown element is skipped with its whole subtree, so the fileId nested
// in it does not set fileId.
TEST(XmlReader, UnknownAndPrefixedElementsAndAttributes) {
    const auto parsed = Parse<XPlaylistItem>(Document(
        "<ns:XPlaylistItem xmlns:ns=\"urn:x\" xsi:type=\"Other\"><ns:xml-message-name>XPlaylistItem"
        "</ns:xml-message-name><unknown a=\"1\"><fileId>99</fileId><deeper/></unknown><q:other>x</q:other>"
        "<ns:fileId xsi:type=\"xsd:string\">7</ns:fileId><playlistId xsi:nil=\"true\">8</playlistId>"
        "<!-- a comment --><id>9</id></ns:XPlaylistItem>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(7u, parsed->fileId);
    EXPECT_EQ(8u, parsed->playlistId);
    EXPECT_EQ(9u, parsed->id);
}

// A member's kind comes from the class, not from xsi:type. xsi:nil does not empty a nested object
// either.
TEST(XmlReader, TypeAttributeDoesNotChangeAMembersKind) {
    const auto parsed = Parse<XFile>(FileDocument("<displayName xsi:type=\"xsd:int\">text</displayName>"
                                                  "<music xsi:nil=\"true\"><n/><name>song</name></music>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ("text", parsed->displayName);
    EXPECT_EQ("song", parsed->music.name);
}

// Members absent from the document keep what the constructor set. This includes the message name
// when there is no first child to take its place.
TEST(XmlReader, MissingMembersKeepTheirInitialValues) {
    const auto parsed = Parse<XResponseFile>(Document("<XResponseFile></XResponseFile>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(XRESPONSE_FILE_ERROR_UNKNOWN, parsed->error);
    EXPECT_EQ("XResponseFile", parsed->xml_message_name);
    const auto file = Parse<XFile>(Document("<XFile/>"));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(FILETYPE_INVALID, file->fileType);
    EXPECT_EQ(2, file->music.kind);
}

// Items appended to a list do not start from a freshly constructed object. music.kind reads 0
// here, where a standalone XFile reads 2, while channels still reads 2. The empty second item gets
// an empty message name.
TEST(XmlReader, ListItemsStartFromResetValues) {
    const auto parsed = Parse<XFileSet>(Document(
        "<XFileSet><n/><files><n/><id>1</id><music><n/><name>x</name></music></files><files/></XFileSet>"));
    ASSERT_NE(nullptr, parsed);
    ASSERT_NE(nullptr, parsed->files);
    ASSERT_EQ(2u, parsed->files->size());
    for (const XFile& file : *parsed->files) {
        EXPECT_EQ(0, file.fileType);
        EXPECT_EQ(0, file.music.kind);
        EXPECT_EQ(2, file.music.channels);
    }
    EXPECT_EQ(1u, (*parsed->files)[0].id);
    EXPECT_EQ("x", (*parsed->files)[0].music.name);
    EXPECT_EQ("", (*parsed->files)[1].xml_message_name);
}

// Empty lists are written as nothing. The reader therefore leaves the optional list pointers null
// rather than pointing them at empty vectors.
TEST(XmlReader, EmptyOptionalListReadsAbsent) {
    XFileSetDelta delta;
    delta.addedFiles = new std::vector<XFile>();
    delta.deletedFileIds = new std::vector<unsigned int>();
    const auto parsed = Parse<XFileSetDelta>(xml_test::ToText(delta));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(nullptr, parsed->addedFiles);
    EXPECT_EQ(nullptr, parsed->deletedFileIds);
    EXPECT_EQ(nullptr, parsed->addedPlaylistItems);
}

// One member text placed inside an XMusic root, and whether the reader accepts it.
struct ValueCase {
    const char* name;
    const char* members;  // inside an XMusic root
    bool accepted;
};

class MemberValues : public testing::TestWithParam<ValueCase> {};

// <n/> takes the message-name slot, so the case's element is read as a member.
TEST_P(MemberValues, AcceptedOrRefused) {
    const auto parsed =
        Parse<XMusic>(Document(std::string("<XMusic><n/>") + GetParam().members + "</XMusic>"));
    EXPECT_EQ(GetParam().accepted, parsed != nullptr);
}

// A number needs digits with nothing after them. year is refused above 65535 and kind above 255.
// An enum accepts any number, even one outside its table, but refuses a word it does not know.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MemberValues,
    testing::Values(ValueCase{"IntegerEmpty", "<time></time>", false},
                    ValueCase{"IntegerSelfClosed", "<time/>", false},
                    ValueCase{"IntegerTrailing", "<time>12x</time>", false},
                    ValueCase{"IntegerPlain", "<time>12</time>", true},
                    ValueCase{"ShortEmpty", "<year></year>", false},
                    ValueCase{"ShortTooLarge", "<year>65536</year>", false},
                    ValueCase{"ShortLargest", "<year>65535</year>", true},
                    ValueCase{"ByteTooLarge", "<kind>256</kind>", false},
                    ValueCase{"ByteLargest", "<kind>255</kind>", true},
                    ValueCase{"EnumUnknownWord", "<transcodingtype>SOMETIMES</transcodingtype>", false},
                    ValueCase{"EnumNumberOutsideTable", "<transcodingtype>77</transcodingtype>", true}),
    [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// A boolean accepts true, false or any number, where a nonzero number reads true. Other words and
// empty text are refused.
TEST(XmlReader, BooleanWordsAndNumbers) {
    const struct {
        const char* text;
        bool accepted;
        bool value;
    } cases[] = {{"true", true, true}, {"false", true, false}, {"0", true, false}, {"1", true, true},
                 {"5", true, true},    {"yes", false, false},  {"", false, false}};
    for (const auto& entry : cases) {
        const auto parsed = Parse<UdpResponse>(
            Document(std::string("<UdpResponse><n/><server>") + entry.text + "</server></UdpResponse>"));
        EXPECT_EQ(entry.accepted, parsed != nullptr) << entry.text;
        if (parsed != nullptr) {
            EXPECT_EQ(entry.value, parsed->server) << entry.text;
        }
    }
}

struct TextCase {
    const char* name;
    std::string element;  // as another writer may send it
    std::string bytes;    // what the member holds afterwards
};

class ForeignTexts : public testing::TestWithParam<TextCase> {};

// Each element is the displayName text as another writer may send it.
TEST_P(ForeignTexts, ReadAsUtf8) {
    const auto parsed = Parse<XFile>(FileDocument("<displayName>" + GetParam().element + "</displayName>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(GetParam().bytes, parsed->displayName);
}

// Each numeric reference becomes its code point written as UTF-8, with one exception, as the cases
// show. References below 256 that on their own spell valid UTF-8, as in OurReferences, are taken
// as those bytes. When they sit beside raw multibyte text, as in MixedRawAndOurs, or do not form
// valid UTF-8, as in Latin1NotUtf8, each reference is a code point.
INSTANTIATE_TEST_SUITE_P(
    Writers, ForeignTexts,
    testing::Values(TextCase{"OurReferences", "&#195;&#169;", "\xc3\xa9"},
                    TextCase{"RawTwoByte", "\xc3\xa9", "\xc3\xa9"},
                    TextCase{"RawCjk", "\xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2\xe5\xad\x97"},
                    TextCase{"RawFourByte", "\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
                    TextCase{"CharacterReference", "&#233;", "\xc3\xa9"},
                    TextCase{"HexReferenceCjk", "&#x6F22;&#23383;", "\xe6\xbc\xa2\xe5\xad\x97"},
                    TextCase{"ReferenceBeyondBmp", "&#127925;&#x1F3B5;", "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"},
                    TextCase{"LargestBmpReference", "&#65533;&#xFFFD;", "\xef\xbf\xbd\xef\xbf\xbd"},
                    TextCase{"Latin1NotUtf8", "&#233;&#255;", "\xc3\xa9\xc3\xbf"},
                    TextCase{"MixedRawAndOurs", "&#195;&#169;\xe6\xbc\xa2", "\xc3\x83\xc2\xa9\xe6\xbc\xa2"},
                    TextCase{"Entities", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
                    TextCase{"LineFeedReference", "a&#xA;b", "a\nb"},
                    TextCase{"Cdata", "<![CDATA[<x>]]>", "<x>"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(XmlReader, ConfigWrittenByAScriptKeepsItsUtf8) {
    // The shape a Python ElementTree writer gives: raw UTF-8, self-closing
    // empty elements, a namespace declaration on the root.
    const std::string document =
        "<?xml version='1.0' encoding='utf-8'?>\n<PeerClientEvent xmlns:xsi=\"http://www.w3.org/2001/"
        "XMLSchema-instance\">\n  <xml-message-name>PeerClientEvent</xml-message-name>\n"
        "  <type>PEER-CLIENT-EVENT-TYPE-NEW-PEER</type>\n  <param>J\xc3\xbcrgen \xe6\xbc\xa2\xe5\xad\x97 "
        "\xf0\x9f\x8e\xb5</param>\n</PeerClientEvent>\n";
    // The enum member is read from its word form.
    const auto parsed = Parse<PeerClientEvent>(document);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(PEER_CLIENT_EVENT_TYPE_NEW_PEER, parsed->type);
    EXPECT_EQ("J\xc3\xbcrgen \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x8e\xb5", parsed->param);
}

// These are refused: a wrong root class, a missing end tag, text that is not XML, mismatched tags,
// a reference past the last Unicode code point, and a reference without its semicolon.
TEST(XmlReader, RefusedDocuments) {
    const std::string documents[] = {
        Document("<XmlCommandListResponse><n/></XmlCommandListResponse>"),  // wrong root
        Document("<XmlCommand><n/><commandType>1</commandType>"),            // truncated
        "not xml at all",
        Document("<XmlCommand><n/><aPeer><screenName>a</aPeer></XmlCommand>"),
        Document("<XmlCommand><n/><password>a&#1114112;</password></XmlCommand>"),  // beyond Unicode
        Document("<XmlCommand><n/><password>a&#12</password></XmlCommand>"),
    };
    for (const std::string& document : documents) {
        // The non-null marker checks that each refusal sets the out pointer to null.
        XmlCommand* parsed = reinterpret_cast<XmlCommand*>(0x1);
        EXPECT_FALSE(TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(document.data()),
                                             static_cast<uint32_t>(document.size()), &parsed))
            << document;
        EXPECT_EQ(nullptr, parsed);
    }
}

TEST(XmlReader, RefusedDocumentLeaksNothingItAllocated) {
    // The lists are allocated before the bad value is met.
    const std::string document = Document(
        "<XFileSetDelta><n/><addedFiles><n/><id>1</id></addedFiles><deletedFileIds>3</deletedFileIds>"
        "<addedPlaylists><n/></addedPlaylists><hasMoreDelta>maybe</hasMoreDelta></XFileSetDelta>");
    // hasMoreDelta holds a word that is not a boolean. The parse therefore fails after three lists
    // have already been allocated.
    EXPECT_EQ(nullptr, Parse<XFileSetDelta>(document));  // the sanitizer run checks the leak
    // A list whose first run fails before it reaches the object.
    EXPECT_EQ(nullptr, Parse<XmlCommandListResponse>(Document(
                           "<XmlCommandListResponse><n/><activePeers><peer></peer><\xd9" "activePeers>"
                           "</XmlCommandListResponse>")));
}

// A null data pointer, a null out pointer and a zero size are each refused.
TEST(XmlReader, NullArgumentsAreRefused) {
    XRequestFile* parsed = nullptr;
    EXPECT_FALSE(TpnXml::ParseFromBuffer<XRequestFile>(nullptr, 10, &parsed));
    const unsigned char byte = '<';
    EXPECT_FALSE(TpnXml::ParseFromBuffer<XRequestFile>(&byte, 1, nullptr));
    EXPECT_FALSE(TpnXml::ParseFromBuffer(&byte, 0, &parsed));
}

// Reading stops at the first zero byte. A buffer with it, without it, or with bytes after it gives
// the same object.
TEST(XmlReader, ReadsTextWithOrWithoutTheZeroByte) {
    const std::string text = xml_test::ToText(XRequestDatabase(33));
    for (const std::string& bytes : {text, text + '\0', text + std::string("\0garbage", 8)}) {
        const auto parsed = Parse<XRequestDatabase>(bytes);
        ASSERT_NE(nullptr, parsed);
        EXPECT_EQ(33u, parsed->fromRevision);
    }
}

}  // namespace

namespace {

// A byte order mark, CRLF line endings, trailing blank lines and a space before the number are all
// accepted. Text after the digits is refused, as in the MemberValues cases.
TEST(XmlReader, ByteOrderMarkAndWindowsLineEndings) {
    const auto parsed = xml_test::Parse<XRequestDatabase>(
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XRequestDatabase>\r\n"
        "  <xml-message-name>XRequestDatabase</xml-message-name>\r\n  <fromRevision> 7</fromRevision>\r\n"
        "</XRequestDatabase>\r\n\r\n");
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(7u, parsed->fromRevision);
}

}  // namespace
