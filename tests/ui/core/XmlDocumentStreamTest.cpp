/*
 * Tests XmlDocumentStream, which is fed bytes in arbitrary pieces and appends each complete
 * document, from its declaration to the end of its root element, to an output vector. Text between
 * documents, such as HTTP headers, is skipped, and partial input carries across calls. An
 * oversized document is dropped with one log message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "ui/core/XmlDocumentStream.h"

namespace {

const std::string kFirst =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PeerClientEvent><type>PEER-CLIENT-EVENT-TYPE-PEER-ONLINE</type>"
    "<param></param></PeerClientEvent>";
// kSecond puts </PeerClientEvent> inside a comment, '>' and '</z>' inside attribute values and
// </param> inside CDATA; none of these may end the document.
const std::string kSecond =
    "<?xml version=\"1.0\"?><!-- a </PeerClientEvent> in a comment --><PeerClientEvent a='x>y' b=\"</z>\">"
    "<type>PEER-CLIENT-EVENT-TYPE-ARTIST-BEING-PLAYED</type><param><![CDATA[AC/DC </param> & more]]></param>"
    "<empty/></PeerClientEvent>";

std::vector<std::string> FeedAll(XmlDocumentStream& stream, const std::vector<std::string>& pieces) {
    std::vector<std::string> documents;
    for (const std::string& piece : pieces)
        stream.Feed(piece.data(), piece.size(), documents);
    return documents;
}

TEST(XmlDocumentStream, DocumentsInOnePieceWithWhatLiesBetween) {
    // Content-Length 12 does not match the body, so the split follows the XML itself, not the
    // header.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 12\r\n\r\n";
    XmlDocumentStream stream;
    std::vector<std::string> documents = FeedAll(stream, {head + kFirst + "\r\n" + head + kSecond + "\r\n"});
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0], kFirst);
    EXPECT_EQ(documents[1], kSecond);
    // The stream goes on after them.
    documents = FeedAll(stream, {kFirst});
    ASSERT_EQ(documents.size(), 1u);
}

TEST(XmlDocumentStream, SplitAtEveryOffset) {
    const std::string both = kFirst + "\r\n" + kSecond;
    // cut runs from 0 to the full length, so one piece is empty at each end.
    for (size_t cut = 0; cut <= both.size(); ++cut) {
        XmlDocumentStream stream;
        std::vector<std::string> documents = FeedAll(stream, {both.substr(0, cut), both.substr(cut)});
        ASSERT_EQ(documents.size(), 2u) << cut;
        EXPECT_EQ(documents[0], kFirst) << cut;
        EXPECT_EQ(documents[1], kSecond) << cut;
    }
    // And byte by byte.
    XmlDocumentStream stream;
    std::vector<std::string> pieces;
    for (char c : both)
        pieces.emplace_back(1, c);
    EXPECT_EQ(FeedAll(stream, pieces), (std::vector<std::string>{kFirst, kSecond}));
}

TEST(XmlDocumentStream, OversizedDocumentIsDroppedAndTheNextOneArrives) {
    tpn_test::LogCapture log;
    XmlDocumentStream stream;
    // The 70000-byte payload is fed in 4096-byte pieces; the drop is logged once and the document
    // after it still arrives.
    const std::string big = "<?xml version=\"1.0\"?><PeerClientEvent><param>" + std::string(70000, 'x') +
                            "</param></PeerClientEvent>";
    std::vector<std::string> pieces;
    for (size_t i = 0; i < big.size(); i += 4096)
        pieces.push_back(big.substr(i, 4096));
    pieces.push_back("\r\n" + kFirst);
    EXPECT_EQ(FeedAll(stream, pieces), std::vector<std::string>{kFirst});
    EXPECT_EQ(log.CountContaining("Dropped a peer event document"), 1u);

    // Junk without any start is not kept, except what may begin one.
    XmlDocumentStream junk;
    // Of the 200000 junk bytes only the trailing "<?x" is kept, since it may begin a declaration;
    // with the next piece it completes a document whose root is <a/>.
    std::vector<std::string> none = FeedAll(junk, {std::string(200000, 'j') + "<?x", "ml?><a/>"});
    EXPECT_EQ(none, std::vector<std::string>{"<?xml?><a/>"});
}

} // namespace
