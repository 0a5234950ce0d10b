/*
 * Table-driven checks of the text helpers: resource lookup and its logged fallback, the positional
 * formatter, trimming, the input validators with the message each one reports, and how computer
 * names and default peer locations are derived.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/core/PeerLocation.h"

namespace {

// One built-in string source is shared by every test in this file.
const BuiltInStringSource kTexts;

TEST(DesktopText, MissingTextFallsBackToItsIdAndIsLogged) {
    tpn_test::LogCapture log;
    EXPECT_EQ(LoadResourceString(kTexts, 999), u"Resource 999 Error!");
    ASSERT_EQ(log.Count("Could not load resource ID 999"), 1u);
    // The missing text is logged exactly once, at level 3.
    EXPECT_EQ(log.Records()[0].level, 3);

    std::u16string text = u"kept";
    // The overload with an output string replaces what it held, here "kept".
    LoadResourceString(kTexts, 357, text);
    EXPECT_EQ(text, LoadResourceString(kTexts, 357));
    // Text 357 mentions 32, matching the 32-character password limit in the validator table.
    EXPECT_NE(text.find(u"32"), std::u16string::npos);
}

TEST(DesktopText, EveryTextOfTheRangesIsPresent) {
    // A sample of ids spread across the ranges, not every id in them.
    for (int id : {300, 310, 333, 357, 398, 512, 529, 539, 540}) {
        std::u16string text;
        EXPECT_TRUE(kTexts.LoadText(id, text)) << id;
        EXPECT_FALSE(text.empty()) << id;
    }
}

// Only %1 to %9 with a matching argument and %% are replaced; "%10" reads as %1 followed by a
// literal 0, and %0, %x and a trailing % stay as written.
TEST(DesktopText, FormatterReplacesOnlyPositionsAndDoublePercent) {
    struct Case {
        std::u16string pattern;
        std::u16string expected;
    } cases[] = {
        {u"%s %n %1 %5", u"%s %n alpha %5"},
        {u"%1 of %2", u"alpha of beta"},
        {u"%2%1%2", u"betaalphabeta"},
        {u"100%% %1%%", u"100% alpha%"},
        {u"%10", u"alpha0"},
        {u"trailing %", u"trailing %"},
        {u"%0 %x %", u"%0 %x %"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(c.pattern, {u"alpha", u"beta"}), c.expected) << std::string(c.pattern.begin(), c.pattern.end());
    // One argument only: every other position stays visible, nothing is read past the list.
    EXPECT_EQ(FormatText(u"%s %n %1 %5", {u"x"}), u"%s %n x %5");
    EXPECT_EQ(FormatText(u"%1 %2", {}), u"%1 %2");
    // An argument's own "%1" is not formatted again.
    EXPECT_EQ(FormatText(u"%1 %2", {u"%2", u"b"}), u"%2 b");
}

TEST(DesktopText, TrimRemovesWhiteSpaceAtBothEnds) {
    struct Case {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"  name \t\r\n", u"name"},
        {u"two words", u"two words"},
        {u" \t\u3000 ", u""},
        {u"", u""},
        {u"\u3000inner \u00a0", u"inner \u00a0"},
    };
    // TrimText works in place; U+3000 counts as white space but U+00A0 does not, and inner spaces
    // stay.
    for (Case& c : cases) {
        TrimText(c.text);
        EXPECT_EQ(c.text, c.expected);
    }
}

struct ValidatorCase {
    // A validator returns true to accept and writes a message only when it rejects.
    bool (*validate)(const StringSource&, const std::u16string&, std::u16string&);
    std::u16string text;
    int messageId; // 0: accepted
};

TEST(InputValidation, Table) {
    const std::u16string nonBmp = u"\U0001F3B5";
    const ValidatorCase cases[] = {
        {ValidatePassword, u"secret", 0},
        {ValidatePassword, u"short", 357},
        {ValidatePassword, std::u16string(32, u'p'), 0},
        {ValidatePassword, std::u16string(33, u'p'), 357},
        {ValidatePassword, u"", 357},
        // A character beyond the first plane counts 2: 5 + 2 passes, 31 + 2 does not.
        {ValidatePassword, u"abcd" + nonBmp, 0},
        {ValidatePassword, std::u16string(31, u'p') + nonBmp, 357},
        {ValidateEmailAddress, u"a@b.cd", 0},
        {ValidateEmailAddress, u"Some_One-1@mail.example.org", 0},
        {ValidateEmailAddress, u"a@b.c", 323},
        {ValidateEmailAddress, std::u16string(59, u'a') + u"@b.org", 323},
        {ValidateEmailAddress, std::u16string(58, u'a') + u"@b.org", 0},
        {ValidateEmailAddress, u"", 323},
        {ValidateEmailAddress, u"abcdef@", 337},
        {ValidateEmailAddress, u"a.b.c@host", 337},
        {ValidateEmailAddress, u"a@b@c.org", 337},
        {ValidateEmailAddress, u"a b@c.org", 334},
        {ValidateEmailAddress, u"ab\u00e9@c.org", 334},
        {ValidateScreenName, u"ab", 374},
        {ValidateScreenName, u"abc", 0},
        {ValidateScreenName, u"john.doe42", 0},
        {ValidateScreenName, u"John", 351},
        {ValidateScreenName, std::u16string(33, u'a'), 374},
        {ValidateScreenName, u"ab" + nonBmp, 351},
        {ValidateScreenNameCharacters, u"a_b", 351},
        {ValidateLocation, std::u16string(32, u'L'), 0},
        {ValidateLocation, std::u16string(33, u'L'), 390},
        {ValidateLocation, u"Pc", 390},
        {ValidateLocation, u"Living room", 335},
        {ValidateLocation, u"Den@home", 335},
        {ValidateLocation, u"a\"b", 335},
        {ValidateLocation, u"Den_2", 0},
    };
    for (const ValidatorCase& c : cases) {
        std::u16string message = u"untouched";
        bool accepted = c.validate(kTexts, c.text, message);
        EXPECT_EQ(accepted, c.messageId == 0) << std::string(c.text.begin(), c.text.end());
        // Accepted input must leave the message as it was; rejected input must get exactly the
        // text of the listed id.
        EXPECT_EQ(message, c.messageId == 0 ? u"untouched" : LoadResourceString(kTexts, c.messageId))
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(PeerLocation, ComputerNameAndDefaultLocation) {
    // The host name is cut at the first dot, upper-cased and limited to 15 characters, as
    // "AVERYVERYVERYLO" shows.
    EXPECT_EQ(ComputerNameFromHostName("my-laptop.example.org"), "MY-LAPTOP");
    EXPECT_EQ(ComputerNameFromHostName("averyveryverylonghostname"), "AVERYVERYVERYLO");
    EXPECT_EQ(ComputerNameFromHostName(""), "");

    struct Case {
        std::string computerName;
        std::u16string expected;
    } cases[] = {
        {"PC", u"Pc_System"},
        {"My Box", u"My_box"},
        {"", u"_System"},
        {"A\"&'/:<>@", u"A________"},
        {"MY-LAPTOP", u"My-laptop"},
        {"A\x13\x14\x7f\xc3", u"A?\x14??"},
        {std::string(40, 'Q'), u"Q" + std::u16string(31, u'q')},
    };
    // After the first character the name is lower-cased, listed punctuation becomes '_', names
    // shorter than three get "_System" appended, and the result is cut to 32 characters.
    for (const Case& c : cases)
        EXPECT_EQ(DefaultPeerLocation(c.computerName), c.expected) << c.computerName;

    std::u16string local = DefaultPeerLocation();
    // The local default must fit the location rule: at least 3 and at most 32 characters.
    EXPECT_GE(local.size(), 3u);
    EXPECT_LE(local.size(), 32u);
}

} // namespace
