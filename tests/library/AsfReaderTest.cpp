/*
 * Tests the ASF header reader and the UTF-16LE to UTF-8 conversion on byte sequences built by the
 * shared tag test helpers. Each test builds objects with asfObject, asfDescriptor and the le16,
 * le32 and le64 writers, wraps them with asfBlock or passes them bare, and checks what
 * ParseAsfHeaderBlock writes into an AsfTags and, for damaged input, which message it logs once.
 * The conversion test captures the log the same way and checks that a failed conversion leaves the
 * target empty.
 */
#include <string>

#include <gtest/gtest.h>

#include "library/AsfReader.h"
#include "library/TagTestFiles.h"
#include "library/WideToUtf8.h"
#include "support/LogCapture.h"

using namespace tpn_test;

namespace {

bool parseBlock(const std::string& block, AsfTags& tags) {
    // The string's own size is passed, so a block built without asfBlock ends right after its last
    // object.
    return ParseAsfHeaderBlock(reinterpret_cast<const unsigned char*>(block.data()), block.size(), tags);
}

std::string contentDescription(const std::string& title, const std::string& author, const std::string& description) {
    // The five 16-bit lengths are the byte sizes of the encoded title, author, a zero, description
    // and another zero, followed by the three strings in that order.
    const std::string t = utf16le(title, true), a = utf16le(author, true), d = utf16le(description, true);
    return asfObject(kAsfContentDescriptionObject, le16(uint16_t(t.size())) + le16(uint16_t(a.size())) + le16(0) +
                                                       le16(uint16_t(d.size())) + le16(0) + t + a + d);
}

std::string extendedDescription(const std::string& descriptors, uint16_t count) {
    // The count is passed apart from the descriptors, so a test can declare more descriptors than
    // it supplies.
    return asfObject(kAsfExtendedContentDescriptionObject, le16(count) + descriptors);
}

} // namespace

TEST(AsfReader, DescriptorsByNameAndType) {
    // Ten descriptors, matching the count of 10 below: type 0 carries strings, and types 2, 3, 4
    // and 5 carry values written as 32, 32, 64 and 16 bits.
    const std::string descriptors =
        asfDescriptor("WM/Genre", 0, utf16le("J\xc3\xa4zz", true)) +
        asfDescriptor("WM/AlbumTitle", 0, utf16le("\xe9\x9f\xb3\xe6\xa5\xbd", true)) +
        asfDescriptor("WM/Year", 0, utf16le("1999", true)) + asfDescriptor("WM/Composer", 0, utf16le("C", true)) +
        asfDescriptor("WM/AlbumArtist", 0, utf16le("\xf0\x9f\x8e\xb5 Band", true)) +
        asfDescriptor("WM/Track", 3, le32(4)) + asfDescriptor("WM/Lyrics", 0, utf16le("not converted", true)) +
        asfDescriptor("WM/Flag", 2, le32(1)) + asfDescriptor("WM/Big", 4, le64(7)) +
        asfDescriptor("WM/Small", 5, le16(2));
    AsfTags tags;
    ASSERT_TRUE(parseBlock(asfBlock(contentDescription("Title", "Author", "Comment") +
                                    extendedDescription(descriptors, 10)),
                           tags));
    EXPECT_EQ("Title", tags.title);
    EXPECT_EQ("\xf0\x9f\x8e\xb5 Band", tags.artist); // the album artist replaces the author
    EXPECT_EQ("Comment", tags.comment);
    EXPECT_EQ("J\xc3\xa4zz", tags.genre);
    EXPECT_EQ("\xe9\x9f\xb3\xe6\xa5\xbd", tags.album);
    EXPECT_EQ(1999, tags.year);
    EXPECT_EQ("C", tags.composer);
    EXPECT_EQ(5, tags.tracknumber); // WM/Track counts from 0
    EXPECT_FALSE(tags.isProtected);
}

TEST(AsfReader, TrackNumberOnlyFromNumbers) {
    const struct {
        uint16_t type;
        std::string value;
        uint16_t expected;
    } cases[] = {{3, le32(6), 6}, {5, le16(6), 6}, {4, le64(6), 6}, {0, utf16le("6", true), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        AsfTags tags;
        ASSERT_TRUE(parseBlock(asfBlock(extendedDescription(asfDescriptor("WM/TrackNumber", c.type, c.value), 1)), tags));
        EXPECT_EQ(c.expected, tags.tracknumber);
    }
}

// Each damaged block makes the parse fail with its message logged exactly once; the last two cases
// are not wrapped by asfBlock, so the block ends where their objects do. The expected messages
// differ, one ending with "!", and each must match as written.
TEST(AsfReader, DamagedObjectsEndTheReadingWithWhatWasRead) {
    const std::string title = contentDescription("Title", "", "");
    const struct {
        const char* what;
        std::string block;
        const char* message;
    } cases[] = {
        {"value type above 5", asfBlock(title + extendedDescription(asfDescriptor("WM/Genre", 6, "xx"), 1)),
         "ERROR READING EXTENDED HEADER!"},
        {"descriptor count past the block",
         title + extendedDescription(asfDescriptor("WM/Genre", 0, utf16le("Rock", true)), 60000),
         "CRITICAL ERROR! Reached end of headers"},
        {"value length past the block",
         title + asfObject(kAsfExtendedContentDescriptionObject, le16(1)) + le16(4) + utf16le("W", true) + le16(0) +
             le16(0xffff),
         "CRITICAL ERROR! Reached end of headers"},
        {"string length past the block", asfObject(kAsfContentDescriptionObject, le16(0xfff0) + std::string(8, '\0')),
         "CRITICAL ERROR! Reached end of headers"},
        {"file properties cut by the block", asfObject(kAsfFilePropertiesObject, std::string(40, '\0')),
         "CRITICAL ERROR! Reached end of headers!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        AsfTags tags;
        EXPECT_FALSE(parseBlock(c.block, tags));
        EXPECT_EQ(1u, log.Count(c.message));
        // Only blocks that start with the content description object are checked for the title
        // read before the damage.
        if (c.block.find(title) == 0) {
            EXPECT_EQ("Title", tags.title);
        }
    }
}

TEST(AsfReader, FilePropertiesAndFirstAudioStream) {
    std::string properties(80, '\0');
    // 1234567890 units of 100 ns are 123.456789 s, expected below as a duration of 123456.
    properties.replace(48, 8, le64(1234567890)); // send duration, 100 ns units
    // 191999 comes out as a bit rate of 192, so the reader rounds it up rather than cutting it to
    // 191.
    properties.replace(76, 4, le32(191999));     // maximum bit rate
    auto stream = [](const AsfGuid& type, uint16_t channels, uint32_t rate) {
        // Each stream object is 62 bytes: the type GUID first, the channel count at 56 and the
        // sample rate at 58.
        std::string data(std::string(type.begin(), type.end()) + std::string(62 - 16, '\0'));
        data.replace(56, 2, le16(channels));
        data.replace(58, 4, le32(rate));
        return asfObject(kAsfStreamPropertiesObject, data);
    };
    const AsfGuid video = asfGuid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
    AsfTags tags;
    // The stream of the other type comes first and a second audio stream follows, so the expected
    // 1 channel at 22050 shows that the first audio stream is used and the others are skipped.
    ASSERT_TRUE(parseBlock(asfBlock(asfObject(kAsfFilePropertiesObject, properties) + stream(video, 9, 9) +
                                    stream(kAsfAudioMedia, 1, 22050) + stream(kAsfAudioMedia, 6, 96000)),
                           tags));
    EXPECT_EQ(123456u, tags.duration);
    EXPECT_EQ(192, tags.bitrate);
    EXPECT_EQ(1, tags.channels);
    EXPECT_EQ(22050u, tags.samplerate);
}

TEST(AsfReader, FindAsfObjectSearchesEveryOffset) {
    const std::string guid(kAsfContentEncryptionObject.begin(), kAsfContentEncryptionObject.end());
    std::string block = asfBlock("");
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    // The answer is 24 bytes past where the GUID starts, and -1 when no GUID is found.
    EXPECT_EQ(-1, FindAsfObject(bytes, block.size(), kAsfContentEncryptionObject));
    block.replace(65516, 16, guid);
    EXPECT_EQ(65516 + 24, FindAsfObject(bytes, block.size(), kAsfContentEncryptionObject));
    // Offset 3 is no object boundary, so the search tests every byte; passing 4 as the start skips
    // that match and finds the later one.
    block.replace(3, 16, guid);
    EXPECT_EQ(3 + 24, FindAsfObject(bytes, block.size(), kAsfContentEncryptionObject));
    EXPECT_EQ(65516 + 24, FindAsfObject(bytes, block.size(), kAsfContentEncryptionObject, 4));
}

TEST(WideToUtf8, ConvertsStrictlyWithinTheCapacity) {
    const struct {
        const char* what;
        std::string source;
        int capacity;
        bool converted;
        std::string expected;
        const char* message;
    } cases[] = {
        {"text", utf16le("caf\xc3\xa9 \xf0\x9f\x8e\xb5", true), 64, true, "caf\xc3\xa9 \xf0\x9f\x8e\xb5", nullptr},
        {"without terminator", utf16le("abc"), 4, true, "abc", nullptr},
        {"no room", utf16le("abcd", true), 4, false, "", "An encoding error type:2 was detected in the string <abcd>."},
        {"lone surrogate", le16(0x41) + le16(0xd800) + le16(0x42), 64, false, "",
         "An encoding error type:3 was detected in the string <A?B>."},
        {"odd count", std::string("abc"), 64, false, "", "Invalid argument(s) passed to convert_wide_to_utf8, s_len = 3, d_len = 64"},
        {"empty", std::string(), 64, false, "", "Invalid argument(s) passed to convert_wide_to_utf8, s_len = 0, d_len = 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // The target starts out non-empty, so the expected empty string shows that a failed
        // conversion writes to it too.
        char target[64] = "unchanged";
        const auto* source = reinterpret_cast<const unsigned char*>(c.source.data());
        EXPECT_EQ(c.converted, convert_wide_to_utf8(source, static_cast<int>(c.source.size()), target, c.capacity));
        EXPECT_EQ(c.expected, std::string(target));
        if (c.message)
            EXPECT_EQ(1u, log.Count(c.message)) << (log.Messages().empty() ? "" : log.Messages().front());
        else
            EXPECT_TRUE(log.Messages().empty());
    }
}
