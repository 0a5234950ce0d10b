/*
 * Table-driven checks of maskXmppSecrets. The content of password, SASL auth and response elements
 * becomes ***, while empty elements, elements with similar names, plain text and a start tag cut
 * off inside an attribute stay unchanged. A secret cut off before its end tag is masked up to the
 * end of the line.
 */
#include "xmpp/XmppLogMask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char* name;
    const char* line;
    const char* masked;
};

// "Several" shows that every occurrence on a line is masked, not only the first.
// "EmptyElementStays" and "EmptyFieldsStay" show that nothing is inserted where there was no
// content.
const MaskCase kCases[] = {
    {"Registration",
     "<iq type='set' id='r1'><query xmlns='jabber:iq:register'><username>anna</username><password>s3cret</password>"
     "</query></iq>",
     "<iq type='set' id='r1'><query xmlns='jabber:iq:register'><username>anna</username><password>***</password>"
     "</query></iq>"},
    {"PlainAuth", "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AGFubmEAczNjcmV0</auth>",
     "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>***</auth>"},
    {"ScramResponse", "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>Yz1iaXdzLHI9</response>",
     "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>***</response>"},
    {"EmptyFieldsStay", "<query><username/><password/></query>", "<query><username/><password/></query>"},
    {"EmptyElementStays", "<password></password>", "<password></password>"},
    {"SimilarNamesStay", "<authzid>anna</authzid><passwords>x</passwords>",
     "<authzid>anna</authzid><passwords>x</passwords>"},
    {"CutOffMasksToTheEnd", "<iq><password>s3cr", "<iq><password>***"},
    {"Several", "<password>a</password><password>b</password>", "<password>***</password><password>***</password>"},
    {"PlainText", "connecting to 127.0.0.1:5222", "connecting to 127.0.0.1:5222"},
    {"StartTagCutOff", "<auth mechanism='PLAIN", "<auth mechanism='PLAIN"},
};

class XmppLogMask : public testing::TestWithParam<MaskCase> {};

TEST_P(XmppLogMask, MasksTheSecretsOnly)
{
    EXPECT_EQ(GetParam().masked, maskXmppSecrets(GetParam().line));
}

// The case names become test names, so each must be unique and contain only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, XmppLogMask, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

} // namespace
