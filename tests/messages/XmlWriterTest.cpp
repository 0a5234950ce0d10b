// The exact documents the writer produces: declaration, names, member
// order, type attributes, enumeration texts and escaping.
#include <gtest/gtest.h>

#include <string>

#include "XmlTestSupport.h"
#include "messages/XmlDocument.h"

namespace {

using xml_test::Bytes;
using xml_test::Document;
using xml_test::ToText;

// The text form ends in a zero byte that size counts, so the buffer holds the document plus one
// byte.
TEST(XmlWriter, RequestDatabaseTextFormIsByteExactWithItsZeroByte) {
    XRequestDatabase request;
    XmlBuffer buffer;
    buffer.isText = true;
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, request));
    // A default request still writes its fromRevision of 0.
    const std::string expected = Document(
        "<XRequestDatabase xsi:type=\"XRequestDatabase\"><xml-message-name>XRequestDatabase</xml-message-name>"
        "<fromRevision>0</fromRevision></XRequestDatabase>");
    EXPECT_EQ(expected + '\0', Bytes(buffer));
    EXPECT_EQ(expected.size() + 1, buffer.size);
    // The caller owns buffer.data and frees it with delete[].
    delete[] buffer.data;
}

// ToText drops the zero byte before Gzip wraps the text, so a match shows that the gzip form
// compresses the text without that byte.
TEST(XmlWriter, GzipFormInflatesToTheTextForm) {
    XRequestDatabase request(12);
    XmlBuffer buffer;
    // Setting isText to false selects the gzip form.
    buffer.isText = false;
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, request));
    const std::string text = ToText(request);
    EXPECT_EQ(xml_test::Gzip(text), Bytes(buffer));  // same header, level 6 and trailer
    delete[] buffer.data;
}

// Only the prefix up to the music name is checked. A default XFile writes its enumerations as
// words, and its nested XMusic carries its own xsi:type, unlike the plain nested classes.
TEST(XmlWriter, DefaultFileShowsMemberOrderAndNestedMessageType) {
    const std::string text = ToText(XFile());
    EXPECT_NE(std::string::npos,
              text.find("<XFile xsi:type=\"XFile\"><xml-message-name>XFile</xml-message-name><id>0</id>"
                        "<displayName></displayName><isFolder>false</isFolder><size>0</size>"
                        "<dateCreated>0</dateCreated><dateModified>0</dateModified>"
                        "<fileType>FILETYPE-INVALID</fileType><usage>XFILE-USAGE-NONE</usage>"
                        "<isMusic>false</isMusic><music xsi:type=\"XMusic\"><xml-message-name>XMusic"
                        "</xml-message-name><transcodingtype>XFILE-NO-TRANSCODING</transcodingtype>"
                        "<channels>2</channels><kind>2</kind><name></name>"));
    // displayPath is left out of a default file's text.
    EXPECT_EQ(std::string::npos, text.find("displayPath"));
}

TEST(XmlWriter, CommandMembersInDeclarationOrder) {
    const std::string text = ToText(XmlCommand());
    const char* order[] = {"xml-message-name", "commandType", "aPeer",      "me",
                           "password",         "peerServerSockAddr",        "peerServerProfile",
                           "peerClientSockAddr", "peerClientProfile",       "natCategory",
                           "connectionId",     "timeout",     "udpToken",   "transportType",
                           "traversalBehavior", "peerServerState",          "sessionKey"};
    // Each name is searched for from where the previous one was found, so a member written out of
    // order makes its find fail.
    size_t position = 0;
    for (const char* name : order) {
        const size_t found = text.find(std::string("<") + name + ">", position);
        ASSERT_NE(std::string::npos, found) << name;
        // position stays at the match, not past it. That is enough because no tag equals the one
        // before it.
        position = found;
    }
    // Nested plain classes carry no type; the command itself does.
    EXPECT_NE(std::string::npos, text.find("<aPeer><screenName></screenName><location></location></aPeer>"));
    EXPECT_NE(std::string::npos, text.find("<XmlCommand xsi:type=\"XmlCommand\">"));
    // No namespace declarations are written, even though elements carry xsi:type.
    EXPECT_EQ(std::string::npos, text.find("xmlns"));
}

// The root name and each item's message name differ from the class names. Items take the member
// name playlists as their element, and the two default items write identical text.
TEST(XmlWriter, PlaylistNamesDifferFromClassNames) {
    HttpXPlayLists lists;
    lists.playlists = new std::vector<HttpXPlayList>(2);
    const std::string text = ToText(lists);
    const std::string item =
        "<playlists xsi:type=\"HttpXPlayList\"><xml-message-name>HttpXPlaylist</xml-message-name><id>0</id>"
        "<name></name></playlists>";
    EXPECT_EQ(Document("<HttpPlayLists xsi:type=\"HttpXPlayLists\"><xml-message-name>HttpPlayLists"
                       "</xml-message-name>" +
                       item + item + "</HttpPlayLists>"),
              text);
}

// A null peers list writes no peers element at all.
TEST(XmlWriter, PeerListItemsCarryTheirType) {
    HttpXmlPeerList list;
    EXPECT_EQ(Document("<HttpXmlPeerList xsi:type=\"HttpXmlPeerList\"><xml-message-name>HttpXmlPeerList"
                       "</xml-message-name></HttpXmlPeerList>"),
              ToText(list));
    // One default peer writes a peers element with its type, empty names and id 0, and with no
    // xml-message-name child, unlike the playlist items.
    list.peers = new std::vector<HttpXmlPeer>(1);
    EXPECT_NE(std::string::npos, ToText(list).find("<peers xsi:type=\"HttpXmlPeer\"><screenName></screenName>"
                                                   "<location></location><id>0</id></peers>"));
}

// Each supported format becomes a repeated fileFormatsSupported element, written in list order and
// all before bitRateThreshold.
TEST(XmlWriter, WinampProfileListsFormatsBeforeThreshold) {
    XRequestFileWithProfile request;
    request.profile.fileFormatsSupported = {FILETYPE_MP3, FILETYPE_WMA};
    EXPECT_NE(std::string::npos,
              ToText(request).find("<profile><fileFormatsSupported>FILETYPE-MP3</fileFormatsSupported>"
                                   "<fileFormatsSupported>FILETYPE-WMA</fileFormatsSupported><bitRateThreshold>"));
}

// An allocated but empty addedFiles writes no element, just as the lists left unset write none.
TEST(XmlWriter, EmptyListsAndAbsentListsWriteNothing) {
    XFileSetDelta delta;
    delta.addedFiles = new std::vector<XFile>();
    EXPECT_EQ(Document("<XFileSetDelta xsi:type=\"XFileSetDelta\"><xml-message-name>XFileSetDelta"
                       "</xml-message-name><server><screenName></screenName><location></location></server>"
                       "<databaseSignature>0</databaseSignature><fromRevision>0</fromRevision>"
                       "<toRevision>0</toRevision><hasMoreDelta>false</hasMoreDelta></XFileSetDelta>"),
              ToText(delta));
}

// Numbers as the member kinds write them.
TEST(XmlWriter, NumbersAtTheirLimits) {
    // Unsigned members write their full range, so 4294967295 set directly and -1 cast to unsigned
    // give the same text.
    XmlCommand command;
    command.connectionId = 4294967295u;
    command.traversalBehavior = static_cast<unsigned int>(-1);
    EXPECT_NE(std::string::npos, ToText(command).find("<connectionId>4294967295</connectionId>"));
    EXPECT_NE(std::string::npos, ToText(command).find("<traversalBehavior>4294967295</traversalBehavior>"));
    Stats stats;
    PeerStats entry;
    // peerLoad is signed, so -5 keeps its minus sign.
    entry.peerLoad = -5;
    stats.peerStats = new std::vector<PeerStats>{entry};
    EXPECT_NE(std::string::npos, ToText(stats).find("<peerLoad>-5</peerLoad>"));
}

// name labels the test instance, bytes is the param text given, and written is the exact text
// expected between the param tags.
struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string written;
};

class TextEscaping : public testing::TestWithParam<EscapeCase> {};

// Finds the escaped form in the written text, then parses that text back and expects the original
// bytes.
TEST_P(TextEscaping, WrittenAsOurPeersExpectAndReadBackUnchanged) {
    // The event type stays fixed, and only the param text varies between cases.
    PeerClientEvent event(PEER_CLIENT_EVENT_TYPE_NEW_PEER, GetParam().bytes.c_str());
    const std::string text = ToText(event);
    EXPECT_NE(std::string::npos, text.find("<param>" + GetParam().written + "</param>")) << text;
    // Parse also expects its success flag to agree with a non-null result.
    const auto parsed = xml_test::Parse<PeerClientEvent>(text);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(GetParam().bytes, parsed->param);
}

// Markup characters and CR/LF become references, while tab and quotes stay as they are. Each byte
// at or above 0x80 becomes its own decimal reference, so the bytes 0xC3 0xA9 give &#195;&#169;.
// The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextEscaping,
    testing::Values(EscapeCase{"Empty", "", ""},
                    EscapeCase{"Markup", "a&b<c>d", "a&amp;b&lt;c&gt;d"},
                    EscapeCase{"Breaks", "one\r\ntwo", "one&#xD;&#xA;two"},
                    EscapeCase{"TabAndQuotes", "\t\"'", "\t\"'"},
                    EscapeCase{"TwoByteUtf8", "\xc3\xa9", "&#195;&#169;"},
                    EscapeCase{"C1Range", "\xc2\x80\xc2\x9f", "&#194;&#128;&#194;&#159;"},
                    EscapeCase{"Cjk", "\xe6\xbc\xa2\xe5\xad\x97", "&#230;&#188;&#162;&#229;&#173;&#151;"},
                    EscapeCase{"FourByteUtf8", "\xf0\x9f\x8e\xb5", "&#240;&#159;&#142;&#181;"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// An enumeration value as an int, with the word the writer uses for it.
struct EnumCase {
    int value;
    const char* text;
};

// Writes value through an XmlCommandListResponse-like carrier chosen by the
// caller and returns the element's text.
template <class Message, class Enum>
std::string WrittenEnum(Enum Message::*member, const char* element, int value) {
    // Sets only the given member on a default message and leaves every other member at its
    // default.
    Message message;
    message.*member = static_cast<Enum>(value);
    const std::string text = ToText(message);
    const std::string open = std::string("<") + element + ">";
    // start is the first character after the opening tag, and the element text runs to the next
    // '<'. For example, <error>XRESPONSE-FILE-ERROR-OK</error> yields XRESPONSE-FILE-ERROR-OK.
    const size_t start = text.find(open) + open.size();
    return text.substr(start, text.find('<', start) - start);
}

// For each entry, checks that writing the value gives the word and that reading the word gives
// back the value.
template <class Message, class Enum>
void CheckEnumTable(Enum Message::*member, const char* element, const std::vector<EnumCase>& table) {
    for (const EnumCase& entry : table) {
        EXPECT_EQ(entry.text, WrittenEnum(member, element, entry.value)) << entry.value;
        // The document is minimal: the root is named by the message's xml_message_name, has no
        // xsi:type and no xml-message-name child, and starts with an unknown empty <x> element, so
        // reading must accept and skip that element.
        const std::string document = Document(std::string("<") + Message().xml_message_name + "><x></x><" +
                                              element + ">" + entry.text + "</" + element + "></" +
                                              Message().xml_message_name + ">");
        const auto parsed = xml_test::Parse<Message>(document);
        ASSERT_NE(nullptr, parsed) << entry.text;
        // The comparison is done as int so that values without a word, such as 7, can be checked.
        EXPECT_EQ(entry.value, static_cast<int>((*parsed).*member)) << entry.text;
    }
}

// Each call checks one member of one message type against its table.
TEST(XmlEnumerations, TablesWriteAndReadTheirWords) {
    CheckEnumTable(&XResponseFile::error, "error",
                   {{XRESPONSE_FILE_ERROR_OK, "XRESPONSE-FILE-ERROR-OK"},
                    {XRESPONSE_FILE_ERROR_INVALID_FILE_ID, "XRESPONSE-FILE-ERROR-INVALID-FILE-ID"},
                    {XRESPONSE_FILE_ERROR_INVALID_OFFSET, "XRESPONSE-FILE-ERROR-INVALID-OFFSET"},
                    {XRESPONSE_FILE_ERROR_CANNOT_OPEN, "XRESPONSE-FILE-ERROR-CANNOT-OPEN"},
                    {XRESPONSE_FILE_ERROR_UNKNOWN, "XRESPONSE-FILE-ERROR-UNKNOWN"}});
    CheckEnumTable(&XRequestFile::requestType, "requestType",
                   {{XREQUEST_TYPE_RAW, "XREQUEST-TYPE-RAW"},
                    {XREQUEST_TYPE_ITUNES, "XREQUEST-TYPE-ITUNES"},
                    {XREQUEST_TYPE_WINAMP, "XREQUEST-TYPE-WINAMP"},
                    {XREQUEST_TYPE_EDGE64K, "XREQUEST-TYPE-EDGE64K"}});
    CheckEnumTable(&XMusic::transcodingtype, "transcodingtype",
                   {{XFILE_NO_TRANSCODING, "XFILE-NO-TRANSCODING"},
                    {XFILE_NO_TRANSCODING_SERVER, "XFILE-NO-TRANSCODING-SERVER"},
                    {XFILE_NO_TRANSCODING_DRM_PLAY, "XFILE-NO-TRANSCODING-DRM-PLAY"},
                    {XFILE_NO_TRANSCODING_HIDE, "XFILE-NO-TRANSCODING-HIDE"},
                    {XFILE_NO_TRANSCODING_BITRATE, "XFILE-NO-TRANSCODING-BITRATE"},
                    {XFILE_TRANSCODING_EXPECTED, "XFILE-TRANSCODING-EXPECTED"}});
    CheckEnumTable(&XFile::usage, "usage",
                   {{XFILE_USAGE_NONE, "XFILE-USAGE-NONE"}, {XFILE_USAGE_SMALL_ALBUM_ART_FOR_DIRECTORY_CONTENT, "XFILE-USAGE-SMALL-ALBUM-ART-FOR-DIRECTORY-CONTENT"}});
    // Values 7 and 14 have no word in this table, so they are written and read as their digits.
    CheckEnumTable(&XFile::fileType, "fileType",
                   {{FILETYPE_INVALID, "FILETYPE-INVALID"},
                    {FILETYPE_UNKNOWN, "FILETYPE-UNKNOWN"},
                    {FILETYPE_FOLDER, "FILETYPE-FOLDER"},
                    {FILETYPE_M4P, "FILETYPE-M4P"},
                    {FILETYPE_M4V, "FILETYPE-M4V"},
                    {FILETYPE_M4A, "FILETYPE-M4A"},
                    {FILETYPE_MP3, "FILETYPE-MP3"},
                    {FILETYPE_WMA, "FILETYPE-WMA"},
                    {7, "7"},
                    {FILETYPE_FLAC, "FILETYPE-FLAC"},
                    {FILETYPE_OGGVORBIS, "FILETYPE-OGGVORBIS"},
                    {FILETYPE_AACPLUS, "FILETYPE-AACPLUS"},
                    {FILETYPE_AIFF, "FILETYPE-AIFF"},
                    {FILETYPE_WAV, "FILETYPE-WAV"},
                    {FILETYPE_MP2, "FILETYPE-MP2"},
                    {14, "14"}});
    CheckEnumTable(&PeerClientEvent::type, "type",
                   {{PEER_CLIENT_EVENT_TYPE_UNDEFINED, "PEER-CLIENT-EVENT-TYPE-UNDEFINED"},
                    {PEER_CLIENT_EVENT_TYPE_PEER_ONLINE, "PEER-CLIENT-EVENT-TYPE-PEER-ONLINE"},
                    {PEER_CLIENT_EVENT_TYPE_NEW_PEER, "PEER-CLIENT-EVENT-TYPE-NEW-PEER"},
                    {PEER_CLIENT_EVENT_TYPE_RECENT_BIT_PER_SECOND, "PEER-CLIENT-EVENT-TYPE-RECENT-BIT-PER-SECOND"},
                    {PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR, "PEER-CLIENT-CS-XMPP-AUTHENTICATION-ERROR"},
                    {PEER_CLIENT_CS_PEER_VERION_NUMBER_ERROR, "PEER-CLIENT-CS-PEER-VERION-NUMBER-ERROR"},
                    {PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED, "PEER-CLIENT-EVENT-TYPE-ARTIST-BEING-PLAYED"}});
    // 3 lies past the named errors and goes through as its digits.
    CheckEnumTable(&XmlCommandListResponse::errorCode, "errorCode",
                   {{XML_ERROR_OK, "XML-ERROR-OK"}, {XML_AUTHENTICATION_ERROR, "XML-AUTHENTICATION-ERROR"}, {XML_INVALID_PEER_VERSION, "XML-INVALID-PEER-VERSION"}, {3, "3"}});
    CheckEnumTable(&XmlCommand::commandType, "commandType",
                   {{XML_COMMAND_UNKNOWN, "XML-COMMAND-UNKNOWN"},
                    {XML_COMMAND_RDV, "XML-COMMAND-RDV"},
                    {XML_COMMAND_PING, "XML-COMMAND-PING"},
                    {XML_COMMAND_ACK, "XML-COMMAND-ACK"},
                    {XML_COMMAND_ACCEPT, "XML-COMMAND-ACCEPT"},
                    {XML_COMMAND_CONNECT, "XML-COMMAND-CONNECT"},
                    {XML_COMMAND_REQUEST_UDP, "XML-COMMAND-REQUEST-UDP"}});
    // This member's values 0 and 1 are written as false and true.
    CheckEnumTable(&UdpResponse::server, "server", {{0, "false"}, {1, "true"}});
}

// FILETYPE-ALAC is accepted on reading, but the writer has no word for it and writes the digits 7,
// the same text as the value 7 in the table above.
TEST(XmlEnumerations, AlacIsReadFromItsNameAndWrittenAsSeven) {
    const auto parsed = xml_test::Parse<XFile>(
        Document("<XFile><xml-message-name>XFile</xml-message-name><fileType>FILETYPE-ALAC</fileType></XFile>"));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(FILETYPE_ALAC, parsed->fileType);
    // Writing the parsed file back gives the digits, so FILETYPE-ALAC does not survive a round
    // trip as a word.
    EXPECT_NE(std::string::npos, ToText(*parsed).find("<fileType>7</fileType>"));
}

}  // namespace

namespace {

// _limit and _offset are neither written nor read. The written element is empty, and reading
// children named limit, _limit and offset leaves 10 and 20 in place.
TEST(XmlPageRequest, NeitherNumberEverTravels) {
    XPageRequest request;
    request._limit = 10;
    request._offset = 20;
    const std::string text = writeXmlDocument(false, [&request](struct soap* context) {
        (void)request.soap_put(context, "XPageRequest", nullptr);
    });
    EXPECT_EQ(xml_test::Document("<XPageRequest></XPageRequest>"), text);

    const std::string withChildren =
        xml_test::Document("<XPageRequest><limit>5</limit><_limit>6</_limit><offset>7</offset></XPageRequest>");
    EXPECT_TRUE(readXmlDocument(reinterpret_cast<const unsigned char*>(withChildren.data()), withChildren.size(),
                                [&request](struct soap* context) {
                                    // The reader's callback reports success when soap_get returns
                                    // the object.
                                    return request.soap_get(context, "XPageRequest", nullptr) != nullptr;
                                }));
    // Both members keep the values set before the read.
    EXPECT_EQ(10, request._limit);
    EXPECT_EQ(20, request._offset);
}

}  // namespace
