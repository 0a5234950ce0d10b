// The compressed and encrypted byte forms: what a reader refuses, and the
// masking of raw file data with the session key.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "XmlTestSupport.h"
#include "support/LogCapture.h"

namespace {

using xml_test::Gzip;
using xml_test::Parse;
using xml_test::ToText;

constexpr unsigned char kKey[TpnXml::kSessionKeySize] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
    0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// Gives the gzip bytes of a message. Setting isText to false selects the compressed form, and the
// buffer's data is copied into a string and released with delete[], so the caller holds only the
// string.
std::string GzipOf(const TpnXml& message) {
    XmlBuffer buffer;
    buffer.isText = false;
    EXPECT_TRUE(TpnXml::SerializeToBuffer(buffer, message));
    std::string bytes = xml_test::Bytes(buffer);
    delete[] buffer.data;
    return bytes;
}

// A gzip stream ends with a four-byte CRC and then a four-byte length. Each case damages one part
// of the stream, and the reader must return null rather than a partly read object.
TEST(XmlGzipForm, DamagedTrailersAreRefused) {
    const std::string good = GzipOf(XRequestFile(1, 2, XREQUEST_TYPE_ITUNES, 3));
    ASSERT_NE(nullptr, Parse<XRequestFile>(good));
    std::string badCrc = good;
    // size - 8 is the first byte of the CRC, so the inflated data no longer matches its checksum.
    badCrc[badCrc.size() - 8] ^= 0x01;
    EXPECT_EQ(nullptr, Parse<XRequestFile>(badCrc));
    std::string badLength = good;
    // The last byte is the top byte of the stored length.
    badLength[badLength.size() - 1] ^= 0x01;
    EXPECT_EQ(nullptr, Parse<XRequestFile>(badLength));
    // Dropping four bytes removes the length field. Cutting the stream at half leaves the deflate
    // data unfinished.
    EXPECT_EQ(nullptr, Parse<XRequestFile>(good.substr(0, good.size() - 4)));
    EXPECT_EQ(nullptr, Parse<XRequestFile>(good.substr(0, good.size() / 2)));
    std::string badData = good;
    // Byte 12 lies just past the ten-byte header, inside the deflate data.
    badData[12] ^= 0x5a;
    EXPECT_EQ(nullptr, Parse<XRequestFile>(badData));
    std::string badHeader = good;
    badHeader[2] = 0x07;  // not deflate
    EXPECT_EQ(nullptr, Parse<XRequestFile>(badHeader));
}

// The test sets the FNAME bit in the flags byte and inserts a zero-terminated name right after the
// ten-byte header. This assumes Gzip writes no flags of its own. The reader must skip the name to
// reach the deflate data.
TEST(XmlGzipForm, HeaderWithOptionalFieldsIsRead) {
    std::string stream = Gzip(ToText(XRequestDatabase(5)));
    stream[3] = 0x08;  // FNAME
    stream.insert(10, std::string("name\0", 5));
    const auto parsed = Parse<XRequestDatabase>(stream);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(5u, parsed->fromRevision);
}

TEST(XmlGzipForm, InflationBeyondTheCapIsRefused) {
    // 65 MiB of white space after the root element deflates to about 64 KiB.
    const std::string document = ToText(XRequestDatabase(5)) + std::string(65u * 1024 * 1024, ' ');
    const std::string stream = Gzip(document);
    // The compressed input is kept small, so the refusal can come only from the inflated size and
    // not from the size of the input.
    ASSERT_LT(stream.size(), 1024u * 1024);
    EXPECT_EQ(nullptr, Parse<XRequestDatabase>(stream));
}

// 5000 files and 3000 ids exercise the encrypted, compressed form on a large message. The music
// name carries multibyte UTF-8 that must come back byte for byte.
TEST(XmlGzipForm, LargeLibraryDeltaTravels) {
    XFileSetDelta delta;
    delta.addedFiles = new std::vector<XFile>(5000);
    for (unsigned int i = 0; i < 5000; ++i) {
        XFile& file = (*delta.addedFiles)[i];
        file.id = i;
        file.displayPath = {"Music", "Artist " + std::to_string(i % 50), "Album " + std::to_string(i % 300)};
        file.displayName = "Track " + std::to_string(i) + ".mp3";
        file.isMusic = true;
        file.music.name = "Song \xc3\xa9 " + std::to_string(i);
    }
    delta.deletedFileIds = new std::vector<unsigned int>(3000);
    // Fills the ids 10000 through 12999.
    std::iota(delta.deletedFileIds->begin(), delta.deletedFileIds->end(), 10000u);
    XmlBuffer buffer;
    buffer.isText = false;
    ASSERT_TRUE(TpnXml::SerializeAndEncryptToBuffer(delta, kKey, buffer));
    XFileSetDelta* parsed = nullptr;
    // The call allocates the parsed object, and the test deletes it. buffer.data is released
    // separately with delete[].
    ASSERT_TRUE(TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size, kKey, &parsed));
    delete[] buffer.data;
    ASSERT_NE(nullptr, parsed->addedFiles);
    EXPECT_EQ(5000u, parsed->addedFiles->size());
    EXPECT_EQ("Song \xc3\xa9 4999", parsed->addedFiles->back().music.name);
    EXPECT_EQ(3000u, parsed->deletedFileIds->size());
    delete parsed;
}

TEST(XmlEncryptedForm, WrongKeyOrDamagedDataGivesNoObject) {
    tpn_test::LogCapture capture;
    XmlBuffer buffer;
    buffer.isText = false;
    ASSERT_TRUE(TpnXml::SerializeAndEncryptToBuffer(XRequestFile(7, 8, XREQUEST_TYPE_RAW, 9), kKey, buffer));
    unsigned char otherKey[TpnXml::kSessionKeySize] = {};
    // A non-null marker shows that a failing call writes null into the out pointer instead of
    // leaving it untouched.
    XRequestFile* parsed = reinterpret_cast<XRequestFile*>(0x1);
    EXPECT_FALSE(TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size, otherKey, &parsed));
    EXPECT_EQ(nullptr, parsed);
    // The length is three bytes short of the encrypted length.
    EXPECT_FALSE(TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size - 3, kKey, &parsed));
    EXPECT_EQ(nullptr, parsed);
    // The right key but the wrong class: decrypts, then the root is refused.
    XResponseFile* response = nullptr;
    EXPECT_FALSE(TpnXml::DecryptAndParseFromBuffer(buffer.data, buffer.size, kKey, &response));
    EXPECT_EQ(nullptr, response);
    // A null data pointer is refused as well.
    EXPECT_FALSE(TpnXml::DecryptAndParseFromBuffer<XRequestFile>(nullptr, buffer.size, kKey, &parsed));
    delete[] buffer.data;
    // None of these refusals may raise an assertion, so each failure is reported only through the
    // return value.
    EXPECT_EQ(0u, capture.CountContaining("Assertion failure"));
}

TEST(XmlEncryptedForm, TextFormIsEncryptedWithItsZeroByte) {
    XmlBuffer buffer;
    buffer.isText = true;
    ASSERT_TRUE(TpnXml::SerializeAndEncryptToBuffer(XRequestDatabase(), kKey, buffer));
    const std::string text = ToText(XRequestDatabase());
    // The text and its zero byte are padded up to whole 16-byte blocks, with a full extra block
    // when they already fill one exactly. For example, 100 text bytes give 101, then 16 * (6 + 1)
    // = 112. 95 text bytes give 96, which is also 112.
    EXPECT_EQ(16 * ((text.size() + 1) / 16 + 1), buffer.size);
    delete[] buffer.data;
}

TEST(SessionKeyMask, WrapsTheKeyAndIsItsOwnInverse) {
    unsigned char data[40];
    for (int i = 0; i < 40; ++i) {
        data[i] = static_cast<unsigned char>(0xA0 + i);
    }
    unsigned char masked[40];
    std::copy(std::begin(data), std::end(data), masked);
    // Byte i is masked with key[(30 + i) % 32], so the key index wraps after 31, as the table
    // below spells out.
    XorWithSessionKey(masked, 30, kKey, 40);
    const int expectedKeyIndex[40] = {30, 31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                      26, 27, 28, 29, 30, 31, 0,  1,  2,  3,  4,  5};
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(data[i] ^ kKey[expectedKeyIndex[i]], masked[i]) << i;
    }
    // XOR with the same key bytes a second time restores the original data.
    XorWithSessionKey(masked, 30, kKey, 40);
    EXPECT_TRUE(std::equal(std::begin(data), std::end(data), masked));
    // A large offset wraps the same way.
    XorWithSessionKey(masked, 4294967295u, kKey, 2);
    EXPECT_EQ(data[0] ^ kKey[31], masked[0]);
    EXPECT_EQ(data[1] ^ kKey[0], masked[1]);
}

}  // namespace
