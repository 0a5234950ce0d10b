/*
 * Checks the UTF-8 and UTF-16 helpers: per-length sequence checks, whole-buffer validation, both
 * bounded conversions and the replacing conversion. The toUtf8 and toUtf16 wrappers pass pointers
 * that the conversion calls advance, then turn how far each pointer moved into a count read and
 * the text written. That lets each table row state exactly where a conversion stopped and why. The
 * expectations require a conversion to stop before the first character it cannot finish while
 * keeping everything converted before it.
 */
#include "foundation/TpnWrapUnicode.h"

#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

// Lets narrow literals with escaped bytes be passed to the unsigned-byte APIs.
const unsigned char* bytesOf(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

struct Utf16ToUtf8Outcome {
    TpnConversionResult result;
    size_t unitsRead;
    std::string written;
};

// The target is zero-filled to exactly capacity bytes, so capacity is the hard bound; only the
// prefix up to the advanced to pointer is returned.
Utf16ToUtf8Outcome toUtf8(const std::u16string& source, size_t capacity, TpnConversionFlags flags)
{
    std::string target(capacity, '\0');
    const char16_t* from = source.data();
    unsigned char* begin = reinterpret_cast<unsigned char*>(target.data());
    unsigned char* to = begin;
    const TpnConversionResult result = utf16ToUtf8(&from, from + source.size(), &to, begin + capacity, flags);
    return {result, static_cast<size_t>(from - source.data()), target.substr(0, static_cast<size_t>(to - begin))};
}

struct Utf8ToUtf16Outcome {
    TpnConversionResult result;
    size_t bytesRead;
    std::u16string written;
};

// Same bookkeeping in the other direction, with no flags argument. The end comes from size()
// rather than the terminator, so the row with an embedded zero is converted through its third
// byte.
Utf8ToUtf16Outcome toUtf16(const std::string& source, size_t capacity)
{
    std::u16string target(capacity, u'\0');
    const unsigned char* begin = bytesOf(source.c_str());
    const unsigned char* from = begin;
    char16_t* to = target.data();
    const TpnConversionResult result = utf8ToUtf16(&from, begin + source.size(), &to, to + capacity);
    return {result, static_cast<size_t>(from - begin), target.substr(0, static_cast<size_t>(to - target.data()))};
}

} // namespace

TEST(TpnWrapUnicode, CheckUtf8SequenceFollowsTheWellFormedTable)
{
    // A row is valid only when its bytes are well formed and form a sequence of exactly the
    // declared length, so a lone 'A' declared as 2 or 0 fails.
    const struct {
        int length;
        const char* bytes;
        bool valid;
    } cases[] = {
        {1, "A", true},
        {1, "\x80", false},
        {1, "\xF5", false},
        {2, "\xC2\x80", true},
        {2, "\xC1\xBF", false},
        {2, "\xC3" "A", false},
        {3, "\xE0\xA0\x80", true},
        {3, "\xE0\x9F\xBF", false},
        {3, "\xED\x9F\xBF", true},
        {3, "\xED\xA0\x80", false},
        {3, "\xEF\xBF\xBF", true},
        {4, "\xF0\x90\x80\x80", true},
        {4, "\xF0\x8F\xBF\xBF", false},
        {4, "\xF0\x9F\x8E\xB5", true},
        {4, "\xF4\x8F\xBF\xBF", true},
        {4, "\xF4\x90\x80\x80", false},
        {2, "A", false}, // one character, not a sequence of two
        {0, "A", false},
        {5, "\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkUtf8Sequence(c.length, bytesOf(c.bytes)), c.valid) << c.length << " " << c.bytes;
}

TEST(TpnWrapUnicode, IsValidUtf8)
{
    // The final check expects no log records, so every rejection in this test must be silent.
    LogCapture capture;
    // A null pointer is rejected. A length of -1 reads up to the terminating zero, so "a\xE9"
    // passes with length 1 but fails with -1.
    EXPECT_FALSE(isValidUtf8(nullptr, -1));
    EXPECT_TRUE(isValidUtf8(bytesOf(""), -1));
    EXPECT_TRUE(isValidUtf8(bytesOf("\0\xFF"), 2)); // the first byte decides
    EXPECT_TRUE(isValidUtf8(bytesOf("a\0b"), 3));
    EXPECT_TRUE(isValidUtf8(bytesOf("a\xE9"), 1));
    EXPECT_TRUE(isValidUtf8(bytesOf("\xF0\x9F\x8E\xB5 \xE2\x82\xAC"), -1));
    EXPECT_FALSE(isValidUtf8(bytesOf("a\xE9"), -1));
    EXPECT_FALSE(isValidUtf8(bytesOf("\xF0\x9F\x8E\xB5"), 3));
    EXPECT_FALSE(isValidUtf8(bytesOf("\xFC\x84\x80\x80\x80\x80"), -1));
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnWrapUnicode, Utf16ToUtf8StopsBeforeWhatItCannotConvert)
{
    // A target too small for the next whole character gives target-exhausted. A high surrogate at
    // the very end gives source-exhausted and is left unread. An unpaired low surrogate, or a high
    // one followed by a non-surrogate, gives illegal. In lenient mode each lone surrogate is
    // written as its own three-byte sequence and conversion goes on.
    const struct {
        std::u16string source;
        size_t capacity;
        TpnConversionFlags flags;
        TpnConversionResult result;
        size_t unitsRead;
        std::string written;
    } cases[] = {
        {u"a\u00E9\u20AC\U0001F3B5", 10, kStrictConversion, kConversionOk, 5, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {u"a\u00E9", 2, kStrictConversion, kTargetExhausted, 1, "a"},
        {u"a\U0001F3B5", 4, kStrictConversion, kTargetExhausted, 1, "a"},
        {std::u16string{u'a', 0xD800}, 8, kStrictConversion, kSourceExhausted, 1, "a"},
        {std::u16string{u'a', 0xDC00, u'b'}, 8, kStrictConversion, kSourceIllegal, 1, "a"},
        {std::u16string{u'a', 0xD800, u'b'}, 8, kStrictConversion, kSourceIllegal, 1, "a"},
        {std::u16string{0xDC00, u'b'}, 8, kLenientConversion, kConversionOk, 2, "\xED\xB0\x80" "b"},
        {std::u16string{0xD800, u'b'}, 8, kLenientConversion, kConversionOk, 2, "\xED\xA0\x80" "b"},
    };
    for (const auto& c : cases) {
        const Utf16ToUtf8Outcome outcome = toUtf8(c.source, c.capacity, c.flags);
        EXPECT_EQ(outcome.result, c.result) << c.written;
        EXPECT_EQ(outcome.unitsRead, c.unitsRead) << c.written;
        EXPECT_EQ(outcome.written, c.written);
    }
}

TEST(TpnWrapUnicode, Utf8ToUtf16StopsBeforeWhatItCannotConvert)
{
    // Illegal covers an overlong two-byte form and an encoded surrogate. A four-byte lead with
    // only two bytes after it is exhausted. In every failing row the leading 'a' is still written
    // and counted as read.
    const struct {
        std::string source;
        size_t capacity;
        TpnConversionResult result;
        size_t bytesRead;
        std::u16string written;
    } cases[] = {
        {"a\xC3\xA9\xF0\x9F\x8E\xB5", 8, kConversionOk, 7, u"a\u00E9\U0001F3B5"},
        {"a\xF0\x9F\x8E\xB5", 2, kTargetExhausted, 1, u"a"},
        {"a\xF0\x9F", 8, kSourceExhausted, 1, u"a"},
        {"a\xC0\x80", 8, kSourceIllegal, 1, u"a"},
        {"a\xED\xA0\x80", 8, kSourceIllegal, 1, u"a"},
        {"a\xE0\x80", 8, kSourceIllegal, 1, u"a"}, // already ill-formed before it is cut off
        {std::string("a\0b", 3), 8, kConversionOk, 3, std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        const Utf8ToUtf16Outcome outcome = toUtf16(c.source, c.capacity);
        EXPECT_EQ(outcome.result, c.result) << c.source;
        EXPECT_EQ(outcome.bytesRead, c.bytesRead) << c.source;
        EXPECT_EQ(outcome.written, c.written) << c.source;
    }
}

TEST(TpnWrapUnicode, ReplacingConversionNeverFails)
{
    EXPECT_EQ(utf16ToUtf8Replacing(u"\u00E9\U0001F3B5", 3), "\xC3\xA9\xF0\x9F\x8E\xB5");
    const char16_t broken[] = {u'a', 0xD800, u'b', 0xDC00, 0xD800};
    // Each unpaired surrogate becomes one '?' and the rest is converted, so five units give five
    // characters.
    EXPECT_EQ(utf16ToUtf8Replacing(broken, 5), "a?b??");
    EXPECT_EQ(utf16ToUtf8Replacing(u"", 0), "");
}
