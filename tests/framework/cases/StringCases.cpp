#include "cases/CaseTables.h"

namespace {

// U+1F600 (a non-BMP character: two units) and its escaped units.
#define GRIN u"\U0001F600"
#define GRIN_UNITS "\\uD83D\\uDE00"

std::string Int(int value) { return std::to_string(value); }

// Worked values of the one-line cases: a followed by GRIN is 3 units long. Find(u'&', 2) in a&b&c
// skips the & at 1 and returns 3. The backslashes of a\b\c sit at 1 and 3, so ReverseFind gives 3.
// FindOneOf in Blue\Button.bmp hits the backslash at 4 before the dot at 11.
const TableCase kCases[] = {
    {"narrow text converts from UTF-8", [] { return Units(CString("caf\xC3\xA9 \xF0\x9F\x98\x80")); },
     "caf\\u00E9 " GRIN_UNITS},
    {"malformed UTF-8 becomes U+FFFD", [] { return Units(CString("a\xFF" "b")); }, "a\\uFFFDb"},
    {"length counts units", [] { return Int(CString(u"a" GRIN).GetLength()); }, "3"},
    {"repeat constructor", [] { return Units(CString(u'x', 3)); }, "xxx"},
    {"GetAt outside is 0", [] { return Int(CString(u"ab").GetAt(5)); }, "0"},
    {"Left clamps", [] { return Units(CString(u"abc").Left(5)); }, "abc"},
    {"Left negative is empty", [] { return Units(CString(u"abc").Left(-1)); }, ""},
    {"Mid from and count", [] { return Units(CString(u"abcdef").Mid(2, 3)); }, "cde"},
    {"Mid past the end", [] { return Units(CString(u"abc").Mid(7)); }, ""},
    {"Right", [] { return Units(CString(u"abcdef").Right(2)); }, "ef"},
    {"Left can cut a pair", [] { return Units(CString(GRIN u"x").Left(1)); }, "\\uD83D"},
    {"Find character from start", [] { return Int(CString(u"a&b&c").Find(u'&', 2)); }, "3"},
    {"Find text", [] { return Int(CString(u"NormalBlack.INI").Find(u".INI")); }, "11"},
    {"Find non-BMP", [] { return Int(CString(u"ab" GRIN u"c").Find(GRIN)); }, "2"},
    {"Find missing", [] { return Int(CString(u"abc").Find(u'z')); }, "-1"},
    {"Find start past end", [] { return Int(CString(u"abc").Find(u"c", 9)); }, "-1"},
    {"ReverseFind", [] { return Int(CString(u"a\\b\\c").ReverseFind(u'\\')); }, "3"},
    {"FindOneOf", [] { return Int(CString(u"Blue\\Button.bmp").FindOneOf(u".\\")); }, "4"},
    {"MakeUpper Latin, Greek, Cyrillic", [] { return Units(CString(u"a\u00E9\u00FF\u03C3\u0436").MakeUpper()); },
     "A\\u00C9\\u0178\\u03A3\\u0416"},
    {"MakeLower keeps non-BMP", [] { return Units(CString(u"ABC" GRIN).MakeLower()); }, "abc" GRIN_UNITS},
    {"MakeReverse keeps pairs in order", [] { return Units(CString(u"a" GRIN u"b").MakeReverse()); },
     "b" GRIN_UNITS "a"},
    {"CompareNoCase equal", [] { return Int(CString(u"Office 2007 Style").CompareNoCase(u"OFFICE 2007 style")); },
     "0"},
    {"CompareNoCase Greek final sigma", [] { return Int(CString(u"\u03C2").CompareNoCase(u"\u03A3")); }, "0"},
    {"CompareNoCase shorter first", [] { return Int(CString(u"abc").CompareNoCase(u"ABCD")); }, "-1"},
    {"Compare by units", [] { return Int(CString(u"b").Compare(u"a")); }, "1"},
    {"Trim whitespace", [] { return Units(CString(u" \t x y \r\n").Trim()); }, "x y"},
    {"TrimLeft set", [] { return Units(CString(u"[[x]]").TrimLeft(u"[")); }, "x]]"},
    {"TrimRight character", [] { return Units(CString(u"x;;").TrimRight(u';')); }, "x"},
    {"Trim everything", [] { return Units(CString(u"   ").Trim()); }, ""},
    {"Replace text counts",
     [] {
         CString s(u"Blue.Button.bmp");
         // Both dots are replaced, so Replace returns 2.
         const int n = s.Replace(u".", u"_");
         return Int(n) + " " + Units(s);
     },
     "2 Blue_Button_bmp"},
    {"Replace with longer text",
     [] {
         CString s(u"a\nb\n");
         // Each one-unit newline becomes two units, growing the string from 4 units to 6.
         s.Replace(u"\n", u"\r\n");
         return Units(s);
     },
     "a\\u000D\\u000Ab\\u000D\\u000A"},
    {"Replace empty pattern does nothing", [] { return Int(CString(u"abc").Replace(u"", u"x")); }, "0"},
    {"Remove character",
     [] {
         CString s(u"&&F&ile");
         // All three ampersands go, the doubled pair included, and the count of removals is
         // returned.
         const int n = s.Remove(u'&');
         return Int(n) + " " + Units(s);
     },
     "3 File"},
    {"Insert clamps index", [] {
         CString s(u"ab");
         // Index 9 is past the end, so the text is appended, giving abcd; -3 clamps to 0 and
         // inserts at the front.
         s.Insert(9, u"cd");
         s.Insert(-3, u'_');
         return Units(s);
     },
     "_abcd"},
    {"Delete past the end",
     [] {
         CString s(u"abcdef");
         // The count of 10 runs past the end, so removal stops at the last unit, keeping abcd.
         s.Delete(4, 10);
         return Units(s);
     },
     "abcd"},
    {"Tokenize skips empty tokens",
     [] {
         const CString s(u";a;;b c;");
         std::string out;
         int start = 0;
         // Tokenize sets start to -1 once no token is left, so the loop tests start, not t. Runs
         // of separators yield no empty tokens.
         for (CString t = s.Tokenize(u"; ", start); start != -1; t = s.Tokenize(u"; ", start))
             out += "[" + Units(t) + "]";
         return out;
     },
     "[a][b][c]"},
    {"SpanIncluding", [] { return Units(CString(u"123abc").SpanIncluding(u"0123456789")); }, "123"},
    {"SpanExcluding", [] { return Units(CString(u"key=value").SpanExcluding(u"=")); }, "key"},
    {"Format integers",
     [] {
         CString s;
         // %5d pads on the left to width 5, %-4d pads on the right, %04x gives zero-padded
         // lowercase hex and %X gives uppercase.
         s.Format(u"%i %i %i|%5d|%-4d|%04x|%X", 255, 238, 194, 42, 7, 0xAB, 0xBEEFu);
         return Units(s);
     },
     "255 238 194|   42|7   |00ab|BEEF"},
    {"Format section names",
     [] {
         CString s;
         s.Format(u"%s%i", u"CommandBar", 0);
         return Units(s);
     },
     "CommandBar0"},
    {"Format strings wide, narrow and null",
     [] {
         CString s;
         // %s and %ls take UTF-16 text, while %S and %hs take narrow UTF-8 text, so the two bytes
         // of é become U+00E9. A null %s prints (null), %.2s keeps two units and %5s pads to width
         // 5.
         s.Format(u"%s|%S|%hs|%ls|%s|%.2s|%5s", u"w" GRIN, "n\xC3\xA9", "h", u"l", static_cast<const char16_t*>(nullptr),
                  u"abc", u"r");
         return Units(s);
     },
     "w" GRIN_UNITS "|n\\u00E9|h|l|(null)|ab|    r"},
    {"Format 64-bit and long",
     [] {
         CString s;
         // -5000000000 needs 64 bits, which %I64d reads in full.
         s.Format(u"%I64d %lld %ld %lu", static_cast<long long>(-5000000000LL), 7LL, -3, 4u);
         return Units(s);
     },
     "-5000000000 7 -3 4"},
    {"Format characters and percent",
     [] {
         CString s;
         // %c takes a UTF-16 unit, %C a narrow char and %% a literal percent.
         s.Format(u"%c%C%%", u'\u00E9', 'x');
         return Units(s);
     },
     "\\u00E9x%"},
    {"Format floating point",
     [] {
         CString s;
         s.Format(u"%.2f %g", 3.14159, 0.5);
         return Units(s);
     },
     "3.14 0.5"},
    {"Format star width",
     [] {
         CString s;
         // The star takes the width 4 from the arguments before the value 9.
         s.Format(u"[%*d]", 4, 9);
         return Units(s);
     },
     "[   9]"},
    {"AppendFormat",
     [] {
         CString s(u"Item");
         // Appends to the existing text instead of replacing it.
         s.AppendFormat(u"%i", 12);
         return Units(s);
     },
     "Item12"},
    {"Format trailing percent stops",
     [] {
         CString s;
         // A lone percent at the end stops output, so only 50 remains.
         s.Format(u"50%");
         return Units(s);
     },
     "50"},
    {"GetBuffer then ReleaseBuffer at the zero",
     [] {
         CString s(u"ab");
         // GetBuffer(10) leaves room for 10 units. ReleaseBuffer with no length measures up to the
         // first zero, here 3.
         char16_t* buffer = s.GetBuffer(10);
         buffer[2] = u'c';
         buffer[3] = u'\0';
         s.ReleaseBuffer();
         return Units(s) + " " + Int(s.GetLength());
     },
     "abc 3"},
    {"ReleaseBuffer with a length",
     [] {
         CString s;
         char16_t* buffer = s.GetBufferSetLength(4);
         buffer[0] = u'x';
         buffer[1] = u'y';
         // The explicit length of 2 keeps only the two units written out of the 4 set aside.
         s.ReleaseBuffer(2);
         return Units(s);
     },
     "xy"},
    {"concatenation", [] { return Units(CString(u"a") + u"b" + u'c' + CString(u"d")); }, "abcd"},
    {"equality with text", [] { return Int(CString(u"x") == u"x" && CString(u"x") != u"y"); }, "1"},
};

} // namespace

const CaseTable kStringTable = MakeTable("CString", kCases);
