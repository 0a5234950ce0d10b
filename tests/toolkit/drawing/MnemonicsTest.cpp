/*
 * Checks that stripping mnemonics drops each single ampersand, turns a doubled one into one, and
 * gives the same result on a CString and on a null-terminated char16_t buffer edited in place.
 */
#include "toolkit/drawing/Mnemonics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct StripCase {
    const char16_t* text;
    const char16_t* expected;
};

const StripCase kCases[] = {
    {u"Save &As", u"Save As"}, {u"R&&D", u"R&D"},   {u"Trailing&", u"Trailing"}, {u"&File", u"File"},
    {u"&&&x", u"&x"},          {u"no keys", u"no keys"}, {u"", u""},
};

TEST(MnemonicsTest, StringAndBufferFormsAgree) {
    for (const StripCase& c : kCases) {
        CString text(c.text);
        WtpStripMnemonics(text);
        EXPECT_EQ(CString(c.expected), text);

        std::u16string buffer(c.text);
        WtpStripMnemonics(buffer.data());
        EXPECT_EQ(std::u16string(c.expected), std::u16string(buffer.c_str()));
    }
}

// The test passes as long as neither call crashes; there is no output to check.
TEST(MnemonicsTest, NullAndMinusOneAreLeftAlone) {
    WtpStripMnemonics(static_cast<char16_t*>(nullptr));
    // -1 is never dereferenced (ASan would stop the test if it were).
    WtpStripMnemonics(reinterpret_cast<char16_t*>(static_cast<uintptr_t>(-1)));
}

}  // namespace
