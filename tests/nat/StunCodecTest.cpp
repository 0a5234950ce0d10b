/*
 * Exercises the STUN codec in both directions: Binding Requests are built and the bytes from
 * stunEncodeMessage are checked, and hand-made datagrams are fed to stunParseMessage to check the
 * verdict and the exact text it prints to stderr. encode and parse wrap the two calls. messageWith
 * frames raw attribute bytes behind a 20-byte header whose length field matches them, and text
 * fills a string attribute. The round-trip test ties the two directions together. Because parse
 * captures stderr around each call, diagnostics are compared one message at a time.
 */
#include "nat/StunCodec.h"

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;
using testing::HasSubstr;

namespace {

using Bytes = std::vector<unsigned char>;

// Encodes into a 2048-byte buffer and trims it to the length the encoder returns, so a refused
// encode (length 0) gives an empty vector; password is passed straight to stunEncodeMessage.
Bytes encode(const StunMessage& message, const char* password = "")
{
    Bytes buffer(2048);
    const int length = stunEncodeMessage(message, buffer.data(), static_cast<int>(buffer.size()), password);
    buffer.resize(length);
    return buffer;
}

// A 20-byte header announcing the attributes behind it, id bytes 1..16.
Bytes messageWith(const Bytes& attributes)
{
    // Type bytes 0x01 0x01 are followed by the attribute length as two big-endian bytes; for
    // example 12 attribute bytes give 0x00 0x0C, which the parser compares with what follows the
    // header.
    Bytes message = {0x01, 0x01, static_cast<unsigned char>(attributes.size() >> 8),
                     static_cast<unsigned char>(attributes.size())};
    // The transaction id is bytes 1..16, so the empty-message case can check that id[15] reads
    // back as 16.
    for (int i = 1; i <= 16; ++i)
        message.push_back(static_cast<unsigned char>(i));
    message.insert(message.end(), attributes.begin(), attributes.end());
    return message;
}

// Holds what one parse produced: the verdict, everything written to stderr meanwhile, and the
// parsed message.
struct ParseOutcome {
    bool parsed;
    std::string diagnostics;
    StunMessage message;
};

ParseOutcome parse(const Bytes& bytes)
{
    // Value-initialised, so the message starts zeroed before the parser fills it and unset
    // attributes read as zero.
    ParseOutcome outcome{};
    // Stderr is captured only around the parser call, so diagnostics hold the parser's output
    // alone; cases compare it exactly, and an empty string means the parser stayed silent.
    testing::internal::CaptureStderr();
    outcome.parsed = stunParseMessage(bytes.data(), static_cast<int>(bytes.size()), outcome.message);
    outcome.diagnostics = testing::internal::GetCapturedStderr();
    return outcome;
}

// Copies the bytes with no terminator and records their count in sizeValue.
StunAtrString text(const std::string& value)
{
    StunAtrString result{};
    memcpy(result.value, value.data(), value.size());
    result.sizeValue = static_cast<uint16_t>(value.size());
    return result;
}

// With only CHANGE-REQUEST the request is the 20-byte header plus one 8-byte attribute (type,
// length 4, four value bytes), 28 in all. The change-port flag 2 is the last byte and the tag 3 is
// the first id byte.
TEST(StunRequest, ChangePortRequestWithTagEncodesTo28Bytes)
{
    StunMessage request;
    stunBuildBindingRequest(request, StunAtrString{}, true, false, 3);
    const Bytes wire = encode(request);

    ASSERT_EQ(wire.size(), 28u);
    // Binding Request type 0x0001, then body length 8 = 28 - 20.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x08}));
    // Byte 4 is the first id byte, the one the tag replaces; the whole 16-byte id follows the type
    // and length.
    EXPECT_EQ(wire[4], 0x03);
    EXPECT_TRUE(std::equal(request.msgHdr.id, request.msgHdr.id + 16, wire.begin() + 4));
    EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()), (Bytes{0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02}));
}

// Port change gives flag 2, IP change gives 4 and both give 6. The attribute is present even when
// neither change is asked for, and an empty username adds no USERNAME.
TEST(StunRequest, ChangeFlagsFollowTheChoices)
{
    struct Case {
        bool changePort;
        bool changeIp;
        uint32_t flags;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 2}, Case{false, true, 4}, Case{true, true, 6}}) {
        StunMessage request;
        stunBuildBindingRequest(request, StunAtrString{}, c.changePort, c.changeIp, 0);
        EXPECT_TRUE(request.hasChangeRequest);
        EXPECT_EQ(request.changeRequest.value, c.flags);
        EXPECT_FALSE(request.hasUsername);
    }
}

TEST(StunRequest, TransactionIdsAreFreshAndTagOnlyReplacesTheFirstByte)
{
    StunMessage first;
    StunMessage second;
    stunBuildBindingRequest(first, StunAtrString{}, false, false, 0);
    // Of 0x13C only 0x3C lands in id[0]. The other 15 bytes differ between the two requests,
    // showing that each build draws a fresh id.
    stunBuildBindingRequest(second, StunAtrString{}, false, false, 0x13C); // only the low byte counts
    EXPECT_EQ(second.msgHdr.id[0], 0x3C);
    EXPECT_NE(memcmp(first.msgHdr.id + 1, second.msgHdr.id + 1, 15), 0);
    // Each 32-bit value is two 15-bit draws: bit 15 and bit 31 are never set.
    for (int i = 0; i < 4; ++i) {
        // The test checks the high bit of bytes 1 and 3 in every 4-byte group, which is where bits
        // 15 and 31 land when each value is stored low byte first.
        EXPECT_EQ(first.msgHdr.id[i * 4 + 1] & 0x80, 0);
        EXPECT_EQ(first.msgHdr.id[i * 4 + 3] & 0x80, 0);
    }
}

// A named request encoded with a password adds USERNAME (type 0x0006, length 4) and a 20-byte
// integrity attribute (type 0x0008, length 0x14) after the change request.
TEST(StunRequest, UsernameAndPasswordAreEncoded)
{
    StunMessage request;
    stunBuildBindingRequest(request, text("user"), false, false, 1);
    const Bytes wire = encode(request, "secret");
    // header, change request (8), username (4 + 4), integrity (4 + 20)
    ASSERT_EQ(wire.size(), 20u + 8 + 8 + 24);
    EXPECT_EQ(Bytes(wire.begin() + 28, wire.begin() + 36), (Bytes{0x00, 0x06, 0x00, 0x04, 'u', 's', 'e', 'r'}));
    EXPECT_EQ(Bytes(wire.begin() + 36, wire.begin() + 40), (Bytes{0x00, 0x08, 0x00, 0x14}));
    EXPECT_EQ(std::string(wire.begin() + 40, wire.end()), "opkg-qpj-vjkyvevwcdv");
    // Byte 3 of the header equals the body size: 60 - 20 = 40, which fits in the low byte.
    EXPECT_EQ(wire[3], wire.size() - 20);
}

TEST(StunRequest, UnalignedTextIsReportedAndTooSmallBufferRefused)
{
    LogCapture log;
    StunMessage request;
    stunBuildBindingRequest(request, text("abc"), false, false, 1);
    // A 3-byte username is written as 4 + 3 bytes with no padding, 35 bytes in all. The encoder
    // logs the assertion that string lengths be multiples of four but does not refuse the message.
    EXPECT_EQ(encode(request).size(), 20u + 8 + 7);
    EXPECT_TRUE(log.Has(LogCapture::Assertion("atr.sizeValue % 4 == 0")));

    // 27 bytes cannot hold even the header and the change request (28), so the encoder returns 0
    // and writes no partial message.
    unsigned char small[27];
    EXPECT_EQ(stunEncodeMessage(request, small, sizeof(small), ""), 0);
}

// Every attribute the message struct carries is set and must come back through parse(encode(...));
// the seven address attributes all use one address so they can be checked together.
TEST(StunCodec, EveryAttributeSurvivesARoundTrip)
{
    StunMessage original{};
    original.msgHdr.msgType = 0x0101;
    original.msgHdr.id[0] = 9;
    const StunAtrAddress4 address{0, kStunFamilyIPv4, StunAddress4{3478, 0xC0000201}};
    original.hasMappedAddress = true;
    original.mappedAddress = address;
    original.hasResponseAddress = true;
    original.responseAddress = address;
    original.hasSourceAddress = true;
    original.sourceAddress = address;
    original.hasChangedAddress = true;
    original.changedAddress = address;
    original.hasReflectedFrom = true;
    original.reflectedFrom = address;
    original.hasXorMappedAddress = true;
    original.xorMappedAddress = address;
    original.hasSecondaryAddress = true;
    original.secondaryAddress = address;
    original.hasChangeRequest = true;
    original.changeRequest.value = 6;
    original.hasServerName = true;
    original.serverName = text("srv1");
    original.hasErrorCode = true;
    original.errorCode.errorClass = 4;
    original.errorCode.number = 20;
    original.errorCode.sizeReason = 7;
    memcpy(original.errorCode.reason, "Unknown", 7);
    original.hasUnknownAttributes = true;
    original.unknownAttributes.numAttributes = 2;
    original.unknownAttributes.attrType[0] = 0x0030;
    original.unknownAttributes.attrType[1] = 0x0031;
    original.xorOnly = true;

    const ParseOutcome back = parse(encode(original));
    ASSERT_TRUE(back.parsed) << back.diagnostics;
    const StunMessage& m = back.message;
    EXPECT_EQ(m.msgHdr.msgType, 0x0101);
    EXPECT_EQ(m.msgHdr.id[0], 9);
    // All seven addresses should match the single value that was sent; an attribute lost on the
    // way would read as zero, since parse value-initialises the message.
    for (const StunAtrAddress4* a : {&m.mappedAddress, &m.responseAddress, &m.sourceAddress, &m.changedAddress,
                                     &m.reflectedFrom, &m.xorMappedAddress, &m.secondaryAddress}) {
        EXPECT_EQ(a->family, kStunFamilyIPv4);
        EXPECT_EQ(a->ipv4.addr, 0xC0000201u);
        EXPECT_EQ(a->ipv4.port, 3478);
    }
    EXPECT_TRUE(m.hasChangedAddress && m.hasReflectedFrom && m.hasSecondaryAddress && m.xorOnly);
    EXPECT_EQ(m.changeRequest.value, 6u);
    EXPECT_EQ(std::string(m.serverName.value, m.serverName.sizeValue), "srv1");
    EXPECT_EQ(m.errorCode.errorClass, 4);
    EXPECT_EQ(m.errorCode.number, 20);
    // EXPECT_STREQ needs the parsed reason to be terminated, although only sizeReason and seven
    // bytes were set on the encoding side.
    EXPECT_STREQ(m.errorCode.reason, "Unknown");
    ASSERT_EQ(m.unknownAttributes.numAttributes, 2);
    EXPECT_EQ(m.unknownAttributes.attrType[1], 0x0031);
}

// Three cases: fewer than 20 bytes, a header length that disagrees with what follows, and an empty
// body. Only the last one parses, and it still reads back the id.
TEST(StunParser, ShortOrMislabelledMessagesAreRefused)
{
    const ParseOutcome tooShort = parse(Bytes(19, 0));
    EXPECT_FALSE(tooShort.parsed);
    EXPECT_EQ(tooShort.diagnostics, "Bad message\n");

    Bytes header = messageWith({});
    // The header claims 4 attribute bytes while none follow; the diagnostic prints the claimed
    // length first and then the 20-byte message size.
    header[3] = 4;
    const ParseOutcome wrongLength = parse(header);
    EXPECT_FALSE(wrongLength.parsed);
    EXPECT_EQ(wrongLength.diagnostics, "Message header length doesn't match message size: 4 - 20\n");

    const ParseOutcome empty = parse(messageWith({}));
    EXPECT_TRUE(empty.parsed);
    EXPECT_EQ(empty.message.msgHdr.id[15], 16);
    EXPECT_FALSE(empty.message.hasMappedAddress);
}

// Each case frames raw attribute bytes and checks both the verdict and the exact stderr text. An
// unknown type with 0x8000 set is skipped, while one below it is refused without a message.
TEST(StunParser, AttributesAreCheckedAgainstTheirLimits)
{
    struct Case {
        const char* what;
        Bytes attributes;
        bool accepted;
        const char* diagnostics;
    };
    const Case cases[] = {
        {"mapped address", {0, 1, 0, 8, 0, 1, 0x0d, 0x96, 192, 0, 2, 1}, true, ""},
        {"optional unknown attribute", {0x80, 0x22, 0, 4, 'x', 'y', 'z', 0}, true, ""},
        {"mandatory unknown attribute", {0x00, 0x23, 0, 4, 'x', 'y', 'z', 0}, false, ""},
        {"xor only with no value", {0, 0x21, 0, 0}, true, ""},
        {"ipv6 address", {0, 1, 0, 8, 0, 2, 0, 1, 1, 2, 3, 4}, false,
         "ipv6 not supported\nproblem parsing MappedAddress\n"},
        {"bad family", {0, 4, 0, 8, 0, 7, 0, 1, 1, 2, 3, 4}, false,
         "bad address family: 7\nproblem parsing SourceAddress\n"},
        {"short address", {0, 5, 0, 4, 0, 1, 0, 1}, false, "hdrLen wrong for Address\nproblem parsing ChangedAddress\n"},
        {"secondary address", {0, 0x50, 0, 4, 0, 1, 0, 1}, false,
         "hdrLen wrong for Address\nproblem parsing secondaryAddress\n"},
        {"change request", {0, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2}, false,
         "hdr length = 8 expecting 4\nIncorrect size for ChangeRequest\nproblem parsing ChangeRequest\n"},
        {"unaligned user name", {0, 6, 0, 3, 'a', 'b', 'c'}, false, "Bad length string 3\nproblem parsing Username\n"},
        {"integrity", {0, 8, 0, 4, 1, 2, 3, 4}, false,
         "MessageIntegrity must be 20 bytes\nproblem parsing MessageIntegrity\n"},
        {"short error", {0, 9, 0, 0}, false, "problem parsing ErrorCode\n"},
        {"unknown list", {0, 0x0a, 0, 2, 0, 1}, false, "problem parsing UnknownAttribute\n"},
        {"oversized value", {0, 1, 0, 12, 0, 1, 0, 1, 1, 2, 3, 4}, false,
         "claims attribute is larger than size of message (attribute type=1)\n"},
        {"cut header", {0, 1}, false, "claims attribute is larger than size of message\n"},
    };
    // The cases share one test, so c.what names the failing case in the output.
    for (const Case& c : cases) {
        const ParseOutcome outcome = parse(messageWith(c.attributes));
        EXPECT_EQ(outcome.parsed, c.accepted) << c.what;
        EXPECT_EQ(outcome.diagnostics, c.diagnostics) << c.what;
    }
}

TEST(StunParser, LongTextsAreRefused)
{
    // For ServerName the limit is exceeded at 256 bytes.
    Bytes attributes = {0, 0x22, 0x01, 0x00}; // ServerName of 256 bytes
    attributes.resize(4 + 256, 'a');
    const ParseOutcome tooLong = parse(messageWith(attributes));
    EXPECT_FALSE(tooLong.parsed);
    EXPECT_EQ(tooLong.diagnostics, "String is too large\nproblem parsing ServerName\n");

    // The ErrorCode value is 4 leading bytes plus the reason, so a length of 0x0104 = 260 leaves a
    // 256-byte reason, one too many.
    Bytes error = {0, 9, 0x01, 0x04}; // 4 + 256 reason bytes: one too many
    error.resize(4 + 260, 'e');
    const ParseOutcome errorTooLong = parse(messageWith(error));
    EXPECT_FALSE(errorTooLong.parsed);
    // Only the tail of stderr is pinned, with HasSubstr, because more may be printed before it.
    EXPECT_THAT(errorTooLong.diagnostics, HasSubstr("head on Error too large\nproblem parsing ErrorCode\n"));

    // A length of 0x0103 = 259 leaves 255 reason bytes, which fit and come back terminated.
    Bytes longest = {0, 9, 0x01, 0x03}; // 4 + 255: the longest reason that fits
    longest.resize(4 + 259, 'e');
    const ParseOutcome fits = parse(messageWith(longest));
    ASSERT_TRUE(fits.parsed);
    EXPECT_EQ(strlen(fits.message.errorCode.reason), 255u);
}

// A failed parse into a message that already holds a mapped address must still clear it, so a
// reused struct keeps no stale fields.
TEST(StunParser, RefusedMessageLeavesNothingBehindOnTheNextParse)
{
    StunMessage message{};
    const Bytes good = messageWith({0, 1, 0, 8, 0, 1, 0x0d, 0x96, 192, 0, 2, 1});
    ASSERT_TRUE(stunParseMessage(good.data(), static_cast<int>(good.size()), message));
    testing::internal::CaptureStderr();
    const Bytes bad(19, 0);
    EXPECT_FALSE(stunParseMessage(bad.data(), static_cast<int>(bad.size()), message));
    // Captured only to keep the refusal's diagnostic out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(message.hasMappedAddress);
    EXPECT_EQ(message.mappedAddress.ipv4.port, 0);
}

} // namespace
