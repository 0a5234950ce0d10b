/*
 * Tests the TpnString family: UTF-8, UTF-16, Latin-1 and ambient strings that convert into each
 * other through constructors, each holding raw bytes and an error code. A failed conversion leaves
 * the result empty with a nonzero code and a log line. Lossy ones, such as conversion to Latin-1,
 * substitute or truncate without a log. AssignBytes writes raw bytes unchecked, so the tests use
 * it to plant ill-formed or odd-length text and see how the converters react. Compare, Assign,
 * Append and concatenation come last.
 */
#include "foundation/TpnString.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

std::string bytesOf(const TpnAbstractString& s)
{
    // Bytes() is null on an empty string, so that case maps to an empty std::string; Length()
    // counts bytes.
    return s.IsEmpty() ? std::string() : std::string(reinterpret_cast<const char*>(s.Bytes()), s.Length());
}

TpnUtf16String units(std::initializer_list<char16_t> list)
{
    // The count is in code units, so lone surrogates can be built.
    return TpnUtf16String(list.begin(), static_cast<int>(list.size()));
}

// A UTF-16 string with a stray odd byte, as raw byte edits can leave one.
TpnUtf16String oddLengthUtf16()
{
    TpnUtf16String s;
    // Here the first two bytes make the unit a, and the third byte is left without a partner.
    s.AssignBytes(3, "a\0b");
    return s;
}

// The message logged by every conversion that finds an odd UTF-16 byte count.
const std::string kOddAssertion = LogCapture::Assertion("(src_sz % 2) == 0");

} // namespace

TEST(TpnString, EAcuteTravelsBetweenEveryEncoding)
{
    LogCapture capture;
    const TpnUtf8String utf8("\xC3\xA9");
    ASSERT_EQ(utf8.GetErrorCode(), 0);

    const TpnUtf16String utf16(utf8);
    EXPECT_EQ(utf16.ToU16String(), std::u16string(1, u'\u00E9'));
    EXPECT_EQ(utf16.GetErrorCode(), 0);

    const TpnLatin1String latin1(utf8);
    // Latin-1 holds é as the single byte E9.
    EXPECT_EQ(bytesOf(latin1), "\xE9");
    EXPECT_EQ(TpnUtf8String(latin1).ToStdString(), "\xC3\xA9");
    EXPECT_EQ(TpnUtf16String(latin1).ToU16String(), std::u16string(1, u'\u00E9'));
    EXPECT_EQ(bytesOf(TpnLatin1String(utf16)), "\xE9");
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnString, Utf8AndUtf16RoundTripEveryPlane)
{
    LogCapture capture;
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z"; // a é € 🎵 z
    const TpnUtf16String utf16{TpnUtf8String(text)};
    EXPECT_EQ(utf16.ToU16String(), u"a\u00E9\u20AC\U0001F3B5z");
    // a, é and € take one unit each, and the last character before z takes a surrogate pair:
    // 1+1+1+2+1 = 6.
    EXPECT_EQ(utf16.UnitCount(), 6);
    EXPECT_EQ(TpnUtf8String(utf16).ToStdString(), text);
    // Valid four-byte characters are accepted silently.
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnString, InvalidUtf8IsRefusedWithItsBytesLogged)
{
    const char* invalid[] = {
        "\xC0\x80",         // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF5\x80\x80\x80", // above U+10FFFF
        "ab\xE9z",          // Latin-1 byte
        "\xE2\x82",         // cut off
        "\x80",             // lone continuation byte
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        LogCapture capture;
        // Each constructor validates its input and logs once, which gives two lines per text; the
        // failed string is empty, and c_str still gives "".
        const TpnUtf8String fromText(text);
        EXPECT_TRUE(fromText.IsEmpty());
        EXPECT_EQ(fromText.GetErrorCode(), -1);
        EXPECT_STREQ(fromText.c_str(), "");
        const TpnUtf8String fromStd{std::string(text)};
        EXPECT_TRUE(fromStd.IsEmpty());
        EXPECT_EQ(fromStd.GetErrorCode(), -1);
        EXPECT_EQ(capture.Count("Invalid UTF-8 string <" + std::string(text) + ">"), 2u);
        EXPECT_EQ(capture.Records().size(), 2u);
    }
}

TEST(TpnString, Utf8FromNullAndEmptyInputs)
{
    LogCapture capture;
    // A null pointer or a default-constructed string counts as no text and gets code 0, but an
    // empty literal and every empty or null UTF-16 source get -1; none of these log.
    EXPECT_EQ(TpnUtf8String(static_cast<const char*>(nullptr)).GetErrorCode(), 0);
    EXPECT_EQ(TpnUtf8String("").GetErrorCode(), -1);
    EXPECT_EQ(TpnUtf8String(std::string()).GetErrorCode(), 0);
    EXPECT_EQ(TpnUtf8String(TpnUtf16String()).GetErrorCode(), 0);
    EXPECT_EQ(TpnUtf16String(TpnUtf8String()).GetErrorCode(), 0);
    EXPECT_EQ(TpnUtf16String(u"", 0).GetErrorCode(), -1);
    EXPECT_EQ(TpnUtf16String(std::u16string()).GetErrorCode(), -1);
    EXPECT_EQ(TpnUtf16String(nullptr, 3).GetErrorCode(), -1);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnString, Utf8WithExplicitLengthKeepsZeroBytesAndStopsAtTheLength)
{
    // Only 3 bytes are read, so the trailing E9 is never checked and the embedded zero byte is
    // kept.
    const TpnUtf8String s("a\0b\xE9", 3);
    EXPECT_EQ(s.GetErrorCode(), 0);
    EXPECT_EQ(s.ToStdString(), std::string("a\0b", 3));
    EXPECT_EQ(TpnUtf8String(std::string("x\0y", 3)).Length(), 3);
}

TEST(TpnString, LoneSurrogatesFailWithTheConverterResult)
{
    struct Case {
        TpnUtf16String source;
        int error;
        const char* message;
    };
    // Code 1 when the text ends inside a pair, and 3 when a surrogate meets a unit it cannot pair
    // with; the logged text shows each surrogate as ?.
    const Case cases[] = {
        {units({0xD800}), 1, "Conversion of <?> returned 1"},
        {units({0x0041, 0xD800}), 1, "Conversion of <A?> returned 1"},
        {units({0xDC00, 0x0041}), 3, "Conversion of <?A> returned 3"},
        {units({0xD800, 0x0041}), 3, "Conversion of <?A> returned 3"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        const TpnUtf8String utf8(c.source);
        EXPECT_TRUE(utf8.IsEmpty());
        EXPECT_EQ(utf8.GetErrorCode(), c.error);
        EXPECT_TRUE(capture.Has(c.message)) << c.message;
        EXPECT_EQ(capture.Records().size(), 1u);
    }
}

TEST(TpnString, Utf16FromUnconvertibleUtf8ReportsTheConverterResult)
{
    // Only raw byte edits can put ill-formed text in a UTF-8 string.
    TpnUtf8String utf8;
    // An overlong sequence fails with 3 and a sequence cut off at the end with 1, the same codes
    // as for lone surrogates.
    utf8.AssignBytes(3, "a\xC0\x80");
    LogCapture capture;
    const TpnUtf16String utf16(utf8);
    EXPECT_TRUE(utf16.IsEmpty());
    EXPECT_EQ(utf16.GetErrorCode(), 3);
    EXPECT_TRUE(capture.Has("Conversion of <a\xC0\x80> returned 3"));

    utf8.AssignBytes(3, "a\xE2\x82");
    EXPECT_EQ(TpnUtf16String(utf8).GetErrorCode(), 1);
}

TEST(TpnString, OddUtf16LengthIsReportedAndTheLastByteIgnored)
{
    const TpnUtf16String odd = oddLengthUtf16();
    // Length counts bytes, giving 3.
    ASSERT_EQ(odd.Length(), 3);
    {
        LogCapture capture;
        // Each target logs the odd-size assertion once and converts only the whole unit.
        EXPECT_EQ(TpnUtf8String(odd).ToStdString(), "a");
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{kOddAssertion});
    }
    {
        LogCapture capture;
        EXPECT_EQ(bytesOf(TpnLatin1String(odd)), "a");
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{kOddAssertion});
    }
    {
        LogCapture capture;
        EXPECT_STREQ(TpnAmbientString(odd).c_str(), "a");
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{kOddAssertion});
    }
}

TEST(TpnString, Latin1FromUtf8DecodesEverySequence)
{
    struct Case {
        std::string utf8;
        std::string latin1;
    };
    // Code points above FF, and every three- or four-byte sequence, become a single ?. A zero byte
    // ends the text, even inside a sequence. A stray byte becomes ?, and a cut-off tail is
    // dropped. None of this logs or sets an error.
    const Case cases[] = {
        {"a\xC3\xA9\xC3\xBF", "a\xE9\xFF"},
        {"\xC4\x80", "?"},                               // U+0100 does not fit
        {"x\xE2\x82\xAC" "y", "x?y"},                    // three-byte sequence
        {"x\xF0\x9F\x8E\xB5" "y", "x?y"},                // four-byte sequence
        {std::string("a\0b", 3), "a"},                   // stops at a zero byte
        {std::string("a\xC3\0", 3), "a"},                // also where a continuation was due
        {"a\xE9z", "a?z"},                               // ill-formed byte from raw edits
        {"a\xE2\x82", "a"},                              // cut off at the end
    };
    LogCapture capture;
    for (const Case& c : cases) {
        TpnUtf8String utf8;
        utf8.AssignBytes(static_cast<int>(c.utf8.size()), c.utf8.data());
        const TpnLatin1String latin1(utf8);
        EXPECT_EQ(bytesOf(latin1), c.latin1) << c.utf8;
        EXPECT_EQ(latin1.GetErrorCode(), 0);
    }
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnString, Latin1FromUtf16KeepsTheLowByte)
{
    const TpnLatin1String latin1(TpnUtf16String(u"A\u00E9\u20AC"));
    // € is U+20AC and keeps only its low byte, AC; no error is set.
    EXPECT_EQ(bytesOf(latin1), "A\xE9\xAC");
    EXPECT_EQ(latin1.GetErrorCode(), 0);
}

TEST(TpnString, Utf8FromLatin1EncodesHighBytesAndStopsAtZero)
{
    // 80 becomes C2 80 and FF becomes C3 BF; with an explicit length of 3, the zero byte still
    // ends the text.
    EXPECT_EQ(TpnUtf8String(TpnLatin1String("a\x80\xFF")).ToStdString(), "a\xC2\x80\xC3\xBF");
    const TpnUtf8String cut{TpnLatin1String("a\0b", 3)};
    EXPECT_EQ(cut.ToStdString(), "a");
    EXPECT_EQ(cut.GetErrorCode(), 0);
}

TEST(TpnString, Latin1FromTextIsCopiedUnchecked)
{
    // Bytes are taken as they are; null gives code 0 and the empty literal -1, as for UTF-8.
    EXPECT_EQ(bytesOf(TpnLatin1String("\xE9\xFF")), "\xE9\xFF");
    EXPECT_EQ(TpnLatin1String(nullptr).GetErrorCode(), 0);
    EXPECT_EQ(TpnLatin1String("").GetErrorCode(), -1);
    EXPECT_EQ(TpnLatin1String("abc", 2).Length(), 2);
}

TEST(TpnString, AmbientTextIsUtf8)
{
    LogCapture capture;
    // Ambient text here is UTF-8 in both directions.
    EXPECT_STREQ(TpnAmbientString(TpnUtf16String(u"\u00E9\U0001F3B5")).c_str(), "\xC3\xA9\xF0\x9F\x8E\xB5");
    EXPECT_EQ(TpnUtf16String(TpnAmbientString("\xC3\xA9")).ToU16String(), u"\u00E9");
    EXPECT_EQ(TpnAmbientString(static_cast<const char*>(nullptr)).GetErrorCode(), 0);
    EXPECT_EQ(TpnAmbientString("").GetErrorCode(), -1);
    EXPECT_EQ(TpnUtf16String(TpnAmbientString()).GetErrorCode(), 0);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnString, AmbientUnmappableCharactersBecomeTheDefaultCharacter)
{
    LogCapture capture;
    // Unlike the UTF-8 conversion, unpaired surrogates become ? with no error and no log.
    const TpnAmbientString ambient(units({u'a', 0xD800, u'b', 0xDC00}));
    EXPECT_STREQ(ambient.c_str(), "a?b?");
    EXPECT_EQ(ambient.GetErrorCode(), 0);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(TpnString, InvalidAmbientTextFailsToConvert)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"a\xE9z", "Conversion failed with error 3"},
        {"a\xE2\x82", "Conversion failed with error 1"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        // This conversion logs its own message with the converter's code, but stores -1 on the
        // result.
        const TpnUtf16String utf16{TpnAmbientString(c.text)};
        EXPECT_TRUE(utf16.IsEmpty());
        EXPECT_EQ(utf16.GetErrorCode(), -1);
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{c.message});
    }
}

TEST(TpnString, CompareOrdersBytesThenLengths)
{
    // Unsigned bytes are compared first, and a difference gives 1 or -1, so E9 against a gives 1.
    // If one string is a prefix of the other, the result is the length difference: abcd against ab
    // gives 2, and ab against abc gives -1.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"ab", "abc", -1}, {"b", "abc", 1}, {"abc", "abc", 0}, {"\xE9", "a", 1}, {"abcd", "ab", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TpnAbstractString::Compare(TpnLatin1String(c.a), TpnLatin1String(c.b)), c.expected)
            << c.a << " vs " << c.b;
    }
    EXPECT_LT(TpnAbstractString::Compare(TpnLatin1String(), TpnLatin1String("a")), 0);
    EXPECT_EQ(TpnAbstractString::Compare(TpnLatin1String(), TpnLatin1String()), 0);
    EXPECT_TRUE(TpnUtf8String("ab") < TpnUtf8String("abc"));
    EXPECT_TRUE(TpnUtf8String("ab") == TpnUtf8String("ab"));
}

TEST(TpnString, AssignCopiesOrTakesOverTheFailure)
{
    LogCapture capture;
    TpnUtf8String target("old");
    // Assigning a failed string empties the target and copies its -1.
    target.Assign(TpnUtf8String("\xC0\x80"));
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.GetErrorCode(), -1);

    // A successful copy keeps the error code the target had.
    target.Assign(TpnUtf8String("new"));
    EXPECT_EQ(target.ToStdString(), "new");
    EXPECT_EQ(target.GetErrorCode(), -1);

    TpnUtf8String& self = target;
    // Self-assignment keeps the text.
    target = self;
    EXPECT_EQ(target.ToStdString(), "new");

    // Clear resets the code to 0 and frees the bytes, so Bytes() is null while c_str() still gives
    // "".
    target.Clear();
    EXPECT_EQ(target.GetErrorCode(), 0);
    target.Assign(TpnUtf8String("new"));
    // The copy has its own bytes, so clearing the target leaves it intact.
    TpnUtf8String copy(target);
    target.Clear();
    EXPECT_EQ(copy.ToStdString(), "new");
    EXPECT_EQ(target.GetErrorCode(), 0);
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.Bytes(), nullptr);
    EXPECT_STREQ(target.c_str(), "");

    TpnUtf8String moved(std::move(copy));
    EXPECT_EQ(moved.ToStdString(), "new");
}

TEST(TpnString, AssignBytesAndAppend)
{
    LogCapture capture;
    TpnUtf16String s;
    // A byte count of zero is a failure, giving -1.
    s.AssignBytes(0, "x");
    EXPECT_EQ(s.GetErrorCode(), -1);
    s.Clear();
    // 4 bytes make two units, ab.
    s.AssignBytes(4, u"ab");
    s.Append(TpnUtf16String(u"cd"));
    // Appending an empty string, including the empty result of a failed conversion, changes
    // neither the text nor the code.
    s.Append(TpnUtf16String());
    s.Append(TpnUtf16String(TpnUtf8String("\xC0\x80")));
    EXPECT_EQ(s.ToU16String(), u"abcd");
    EXPECT_EQ(s.GetErrorCode(), 0);
    // Every text is followed by two zero bytes.
    EXPECT_EQ(s.Bytes()[8], 0);
    EXPECT_EQ(s.Bytes()[9], 0);
    EXPECT_EQ(std::u16string(s.c_str()), u"abcd");

    TpnUtf16String empty;
    // Appending to a default-constructed string just takes the text.
    empty.Append(TpnUtf16String(u"x"));
    EXPECT_EQ(empty.ToU16String(), u"x");
}

TEST(TpnString, Utf16Concatenation)
{
    const TpnUtf16String sum = TpnUtf16String(u"ab") + TpnUtf16String(u"c\u00E9");
    EXPECT_EQ(sum.ToU16String(), u"abc\u00E9");
    // With an empty left side, the sum is the right side.
    EXPECT_EQ((TpnUtf16String() + TpnUtf16String(u"x")).ToU16String(), u"x");
}
