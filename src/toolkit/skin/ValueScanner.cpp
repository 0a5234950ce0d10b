/*
 * A cursor that each reading method advances over a borrowed string, so the text must outlive the
 * scanner. Number parses an optional sign, base prefixes when asked, and digits, then saturates to
 * 32 bits. Until and Word copy bounded runs of characters.
 */
#include "toolkit/skin/ValueScanner.h"

#include <algorithm>
#include <limits>

namespace {

bool IsSpace(char16_t ch)
{
    // Matches blank, tab, newline, vertical tab, form feed and carriage return.
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

int DigitValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    // 99 exceeds every base used, so it never counts as a digit.
    return 99;
}

} // namespace

void WtpValueScanner::SkipSpace()
{
    while (!AtEnd() && IsSpace(Peek()))
        ++m_pos;
}

bool WtpValueScanner::Literal(char16_t ch)
{
    if (AtEnd() || Peek() != ch)
        return false;
    ++m_pos;
    return true;
}

bool WtpValueScanner::Number(int32_t& value, bool autoBase)
{
    SkipSpace();
    bool negative = false;
    if (!AtEnd() && (Peek() == u'+' || Peek() == u'-')) {
        negative = Peek() == u'-';
        ++m_pos;
    }
    int base = 10;
    bool digits = false;
    if (autoBase && !AtEnd() && Peek() == u'0') {
        ++m_pos;
        // A lone "0" still reads as the value 0 in base 8.
        digits = true; // the 0 itself counts when nothing valid follows it
        base = 8;
        // "0x" switches to hex only when a hex digit follows. "0xg" reads 0 and stops at the 'x',
        // which is not an octal digit.
        if (!AtEnd() && (Peek() == u'x' || Peek() == u'X') && m_pos + 1 < m_text.size()
            && DigitValue(m_text[m_pos + 1]) < 16) {
            ++m_pos;
            base = 16;
        }
    }
    // Accumulated as a magnitude capped just past the 32-bit range.
    constexpr int64_t kCap = int64_t{1} << 32;
    int64_t magnitude = 0;
    while (!AtEnd() && DigitValue(Peek()) < base) {
        // Capping at 2^32 keeps long digit strings from overflowing int64. The clamp below then
        // saturates, so "-99999999999" becomes INT32_MIN.
        magnitude = std::min(kCap, magnitude * base + DigitValue(Peek()));
        digits = true;
        ++m_pos;
    }
    if (!digits)
        return false;
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max())
        signedValue = std::numeric_limits<int32_t>::max();
    if (signedValue < std::numeric_limits<int32_t>::min())
        signedValue = std::numeric_limits<int32_t>::min();
    value = static_cast<int32_t>(signedValue);
    return true;
}

bool WtpValueScanner::Until(char16_t stop, size_t maxLength, std::u16string& out)
{
    size_t start = m_pos;
    // Unlike Word, this skips no white space and leaves the stop character unread.
    while (!AtEnd() && Peek() != stop && m_pos - start < maxLength)
        ++m_pos;
    out.assign(m_text, start, m_pos - start);
    return m_pos > start;
}

bool WtpValueScanner::Word(size_t maxLength, std::u16string& out)
{
    SkipSpace();
    size_t start = m_pos;
    while (!AtEnd() && !IsSpace(Peek()) && m_pos - start < maxLength)
        ++m_pos;
    out.assign(m_text, start, m_pos - start);
    return m_pos > start;
}
