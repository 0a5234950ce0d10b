/*
 * Implements CString over a std::u16string of UTF-16 units, with the case helpers FoldUpper and
 * FoldLower used by MakeUpper, MakeLower and CompareNoCase. Null text pointers are read as empty
 * through View. Out-of-range indexes and counts are clamped or ignored rather than raising errors.
 * Lengths and indexes count UTF-16 units; MakeReverse keeps surrogate pairs together. Searches
 * turn npos into -1, and comparisons return -1, 0 or 1.
 */
#include "framework/CString.h"

#include <algorithm>
#include <cstring>

#include "framework/TextConversion.h"

namespace {

size_t UnitLength(const char16_t* text)
{
    // Null counts as zero units, which lets View accept null.
    return text ? std::char_traits<char16_t>::length(text) : 0;
}

std::u16string_view View(const char16_t* text)
{
    return text ? std::u16string_view(text, UnitLength(text)) : std::u16string_view();
}

bool IsWhitespace(char16_t ch)
{
    // Space plus the control units 0x09 to 0x0D: tab, LF, VT, FF and CR.
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch < 0xDC00; }
bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch < 0xE000; }

int CompareUnits(std::u16string_view a, std::u16string_view b)
{
    // compare may return any magnitude, so it is reduced to its sign.
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int Clamp(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

// Maps a small letter to its capital within Basic Latin, Latin-1, Latin Extended-A, Greek and
// Cyrillic; any other unit comes back unchanged.
char16_t FoldUpper(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    // Latin-1: à..þ except ÷, and ÿ whose capital lives in Latin Extended-A.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)
        return static_cast<char16_t>(ch - 32);
    if (ch == 0xFF)
        return 0x178;
    // Latin Extended-A pairs capital/small on even/odd units, except where the
    // block's alternation shifts (0x139..0x148, 0x179..0x17E) and ı, ĸ, ŉ.
    if (ch >= 0x100 && ch <= 0x17F) {
        if ((ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E))
            return (ch % 2 == 0) ? static_cast<char16_t>(ch - 1) : ch;
        if (ch == 0x131 || ch == 0x138 || ch == 0x149 || ch == 0x17F)
            return ch;
        // For example, 0x101 becomes 0x100; even units are returned as they are.
        return (ch % 2 == 1) ? static_cast<char16_t>(ch - 1) : ch;
    }
    // Greek small letters (final sigma folds to sigma's capital).
    if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2)
        return static_cast<char16_t>(ch - 32);
    if (ch == 0x3C2)
        return 0x3A3;
    // Cyrillic.
    if (ch >= 0x430 && ch <= 0x44F)
        return static_cast<char16_t>(ch - 32);
    // Maps 0x450 to 0x45F onto 0x400 to 0x40F, 80 below.
    if (ch >= 0x450 && ch <= 0x45F)
        return static_cast<char16_t>(ch - 80);
    return ch;
}

// Reverses FoldUpper's mapping over the same blocks.
char16_t FoldLower(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)
        return static_cast<char16_t>(ch + 32);
    if (ch == 0x178)
        return 0xFF;
    if (ch >= 0x100 && ch <= 0x17F) {
        if ((ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E))
            return (ch % 2 == 1) ? static_cast<char16_t>(ch + 1) : ch;
        // 0x130 is even and would otherwise be paired with 0x131 by the rule below.
        if (ch == 0x130 || ch == 0x138 || ch == 0x149 || ch == 0x17F)
            return ch;
        return (ch % 2 == 0) ? static_cast<char16_t>(ch + 1) : ch;
    }
    if (ch >= 0x391 && ch <= 0x3A9 && ch != 0x3A2)
        return static_cast<char16_t>(ch + 32);
    if (ch >= 0x410 && ch <= 0x42F)
        return static_cast<char16_t>(ch + 32);
    if (ch >= 0x400 && ch <= 0x40F)
        return static_cast<char16_t>(ch + 80);
    return ch;
}

CString::CString(const char16_t* text) : _text(View(text)) {}

CString::CString(const char16_t* text, int length)
{
    // Null text or a length of zero or less gives an empty string.
    if (text && length > 0)
        _text.assign(text, static_cast<size_t>(length));
}

CString::CString(char16_t ch, int repeat)
{
    if (repeat > 0)
        _text.assign(static_cast<size_t>(repeat), ch);
}

CString::CString(const char* text) : _text(NarrowToUtf16(text)) {}

CString& CString::operator=(const char16_t* text)
{
    _text.assign(View(text));
    return *this;
}

CString& CString::operator=(const char* text)
{
    _text = NarrowToUtf16(text);
    return *this;
}

CString& CString::operator=(char16_t ch)
{
    _text.assign(1, ch);
    return *this;
}

char16_t CString::GetAt(int index) const
{
    // Out of range returns a zero unit instead of failing.
    return (index >= 0 && index < GetLength()) ? _text[static_cast<size_t>(index)] : u'\0';
}

void CString::SetAt(int index, char16_t ch)
{
    // Writes out of range are ignored.
    if (index >= 0 && index < GetLength())
        _text[static_cast<size_t>(index)] = ch;
}

void CString::Append(const char16_t* text, int length)
{
    if (text && length > 0)
        _text.append(text, static_cast<size_t>(length));
}

CString& CString::operator+=(const CString& text)
{
    _text += text._text;
    return *this;
}

CString& CString::operator+=(const char16_t* text)
{
    _text += View(text);
    return *this;
}

CString& CString::operator+=(char16_t ch)
{
    _text.push_back(ch);
    return *this;
}

int CString::Compare(const char16_t* text) const
{
    return CompareUnits(_text, View(text));
}

int CString::CompareNoCase(const char16_t* text) const
{
    const std::u16string_view other = View(text);
    const size_t common = std::min(_text.size(), other.size());
    for (size_t i = 0; i < common; ++i) {
        // Folding up and then down makes letters with one shared capital compare equal. Final
        // sigma 0x3C2 goes to 0x3A3 and then 0x3C3, the same as sigma.
        const char16_t a = FoldLower(FoldUpper(_text[i]));
        const char16_t b = FoldLower(FoldUpper(other[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // When one string is a prefix of the other, the shorter sorts first.
    return _text.size() == other.size() ? 0 : (_text.size() < other.size() ? -1 : 1);
}

int CString::Find(char16_t ch, int start) const
{
    // A start at or past the end finds nothing.
    if (start < 0 || start >= GetLength())
        return -1;
    const size_t at = _text.find(ch, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char16_t* text, int start) const
{
    // Unlike the char overload, start may equal the length, so an empty pattern is found there:
    // Find(u"", 2) on "ab" gives 2.
    if (start < 0 || start > GetLength())
        return -1;
    const size_t at = _text.find(View(text), static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char16_t ch) const
{
    const size_t at = _text.rfind(ch);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char16_t* set) const
{
    const std::u16string_view chars = View(set);
    // An empty or null set matches nothing.
    if (chars.empty())
        return -1;
    const size_t at = _text.find_first_of(chars);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const
{
    return CString(_text.substr(0, static_cast<size_t>(Clamp(count, 0, GetLength()))));
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    first = Clamp(first, 0, GetLength());
    // For example, "hello".Mid(2, 10) clamps count to 3 and gives "llo"; Mid(-3, 10) gives the
    // whole string.
    count = Clamp(count, 0, GetLength() - first);
    return CString(_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    count = Clamp(count, 0, GetLength());
    // For example, Right(10) on "abc" clamps to 3 and returns "abc".
    return CString(_text.substr(static_cast<size_t>(GetLength() - count)));
}

CString CString::SpanIncluding(const char16_t* set) const
{
    // An empty set gives an empty span, since find_first_not_of then returns 0.
    const size_t end = _text.find_first_not_of(View(set));
    return CString(_text.substr(0, end));
}

CString CString::SpanExcluding(const char16_t* set) const
{
    const std::u16string_view chars = View(set);
    // An empty set excludes nothing, so the whole string is returned.
    const size_t end = chars.empty() ? std::u16string::npos : _text.find_first_of(chars);
    return CString(_text.substr(0, end));
}

// Returns the next token at or after start and moves start past its delimiter; start becomes -1
// when no token remains. Tracing "a,,b" with ",": start 0 gives "a" and start 2, then "b" and
// start 4, then empty with start -1. Runs of delimiters are skipped, so no empty token is
// returned.
CString CString::Tokenize(const char16_t* delimiters, int& start) const
{
    const std::u16string_view chars = View(delimiters);
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    if (chars.empty()) {
        CString rest = Mid(start);
        start = GetLength();
        return rest;
    }
    const size_t first = _text.find_first_not_of(chars, static_cast<size_t>(start));
    if (first == std::u16string::npos) {
        start = -1;
        return CString();
    }
    size_t end = _text.find_first_of(chars, first);
    if (end == std::u16string::npos)
        end = _text.size();
    // Capped at the length, so after the last token start equals GetLength and the next call
    // reports -1.
    start = static_cast<int>(std::min(end + 1, _text.size()));
    return CString(_text.substr(first, end - first));
}

CString& CString::MakeUpper()
{
    std::transform(_text.begin(), _text.end(), _text.begin(), FoldUpper);
    return *this;
}

CString& CString::MakeLower()
{
    std::transform(_text.begin(), _text.end(), _text.begin(), FoldLower);
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(_text.begin(), _text.end());
    // The reversal turned every pair into low, high: put each back in order.
    for (size_t i = 0; i + 1 < _text.size(); ++i) {
        if (IsLowSurrogate(_text[i]) && IsHighSurrogate(_text[i + 1])) {
            std::swap(_text[i], _text[i + 1]);
            // Skips the second unit of the pair just swapped.
            ++i;
        }
    }
    return *this;
}

CString& CString::Trim()
{
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char16_t ch)
{
    return TrimRight(ch).TrimLeft(ch);
}

CString& CString::Trim(const char16_t* set)
{
    return TrimRight(set).TrimLeft(set);
}

CString& CString::TrimLeft()
{
    const auto first = std::find_if_not(_text.begin(), _text.end(), IsWhitespace);
    _text.erase(_text.begin(), first);
    return *this;
}

CString& CString::TrimLeft(char16_t ch)
{
    // A zero ch makes an empty set, so nothing is trimmed.
    const char16_t set[2] = {ch, 0};
    return TrimLeft(set);
}

CString& CString::TrimLeft(const char16_t* set)
{
    const std::u16string_view chars = View(set);
    // When every unit is in the set, npos is capped to the size and the whole text is erased.
    if (!chars.empty())
        _text.erase(0, std::min(_text.find_first_not_of(chars), _text.size()));
    return *this;
}

CString& CString::TrimRight()
{
    const auto last = std::find_if_not(_text.rbegin(), _text.rend(), IsWhitespace);
    _text.erase(last.base(), _text.end());
    return *this;
}

CString& CString::TrimRight(char16_t ch)
{
    const char16_t set[2] = {ch, 0};
    return TrimRight(set);
}

CString& CString::TrimRight(const char16_t* set)
{
    const std::u16string_view chars = View(set);
    if (chars.empty())
        return *this;
    const size_t last = _text.find_last_not_of(chars);
    // npos means every unit is in the set, so the whole text is erased.
    _text.erase(last == std::u16string::npos ? 0 : last + 1);
    return *this;
}

int CString::Replace(char16_t oldCh, char16_t newCh)
{
    int count = 0;
    for (char16_t& ch : _text) {
        if (ch == oldCh) {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char16_t* oldText, const char16_t* newText)
{
    const std::u16string_view from = View(oldText);
    const std::u16string_view to = View(newText);
    // An empty pattern would match at every position, so it is refused.
    if (from.empty())
        return 0;
    int count = 0;
    std::u16string result;
    size_t position = 0;
    // Matches do not overlap because searching resumes after each one. Replacing "aa" with "b" in
    // "aaa" makes one replacement and gives "ba".
    for (size_t at = _text.find(from); at != std::u16string::npos; at = _text.find(from, position)) {
        result.append(_text, position, at - position);
        result.append(to);
        position = at + from.size();
        ++count;
    }
    // Without a match the text is left as it is.
    if (count > 0) {
        result.append(_text, position, std::u16string::npos);
        _text.swap(result);
    }
    return count;
}

int CString::Remove(char16_t ch)
{
    const size_t before = _text.size();
    _text.erase(std::remove(_text.begin(), _text.end(), ch), _text.end());
    return static_cast<int>(before - _text.size());
}

int CString::Insert(int index, char16_t ch)
{
    // The index is clamped, so -5 inserts at the front and a large index appends; the new length
    // is returned.
    _text.insert(static_cast<size_t>(Clamp(index, 0, GetLength())), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char16_t* text)
{
    _text.insert(static_cast<size_t>(Clamp(index, 0, GetLength())), View(text));
    return GetLength();
}

int CString::Delete(int index, int count)
{
    if (index >= 0 && index < GetLength() && count > 0)
        _text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

void CString::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char16_t* format, va_list args)
{
    // Format replaces the text, then AppendFormatV writes the formatted result.
    _text.clear();
    AppendFormatV(format, args);
}

char16_t* CString::GetBuffer(int minLength)
{
    // The buffer only grows: a smaller minLength keeps the current length, and added units are
    // zero.
    if (minLength > GetLength())
        _text.resize(static_cast<size_t>(minLength), u'\0');
    return _text.data();
}

char16_t* CString::GetBufferSetLength(int length)
{
    // A negative length is treated as zero.
    _text.resize(static_cast<size_t>(std::max(length, 0)), u'\0');
    return _text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // -1 measures up to the first zero unit: a 10-unit buffer holding "abc" followed by zeros
    // keeps 3.
    if (newLength < 0)
        newLength = static_cast<int>(UnitLength(_text.c_str()));
    // Never grows the text: a newLength above the current length has no effect.
    _text.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

CString operator+(const CString& a, const CString& b)
{
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, const char16_t* b)
{
    CString result(a);
    result += b;
    return result;
}

CString operator+(const char16_t* a, const CString& b)
{
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, char16_t b)
{
    CString result(a);
    result += b;
    return result;
}

CString operator+(char16_t a, const CString& b)
{
    CString result(a);
    result += b;
    return result;
}

bool operator==(const CString& a, const CString& b) { return a.Str() == b.Str(); }
// A null b compares as empty.
bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
bool operator==(const char16_t* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char16_t* b) { return !(a == b); }
bool operator!=(const char16_t* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Str() < b.Str(); }
