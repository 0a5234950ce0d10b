/*
 * Checks the skin schema reader by parsing in-memory INI text through ReadSchema on a 96 dpi
 * screen, then reading stored values back by class, part, state and property code. Covered are
 * section headers, the name tables and key packing, and colour, rectangle, position, int, enum,
 * bool, string and font values. Further tests cover redefined and malformed lines, the fallback
 * from state to part to class to GLOBALS, and typed results and address ranges. The rest cover the
 * class-property cache and colour filter, premultiply selection, schema choice and MulDiv
 * rounding. Tests that parse text build a fresh schema from it, so none depends on another.
 */
#include <gtest/gtest.h>

#include "toolkit/skin/SkinTestSupport.h"
#include "toolkit/skin/SkinClassProperties.h"
#include "toolkit/skin/SkinNames.h"

namespace {

// Codes for the addresses queried below. kImageCount is the code the IMAGECOUNT lines are stored
// under, and kButton is the class code that GetClassCode reports.
constexpr int kButton = 7;
constexpr int kToolbar = 9;
constexpr int kPushButton = 1;
constexpr int kHot = 2;
constexpr int kImageCount = 2401;
constexpr int kTextColor = 3803;
constexpr int kSizingMargins = 3601;
constexpr int kCaptionFont = 801;
constexpr int kBgType = 4001;
constexpr int kOffset = 3401;
constexpr int kImageFile = 3001;
constexpr int kTransparent = 2201;

// One header line and the key its section should get, or 0 where the header must be rejected.
struct HeaderCase {
    const char* header;
    uint32_t key;
};

class SkinHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(SkinHeaderTest, SectionKeyOfHeaderLine)
{
    ScreenAt96Dpi screen;
    // Exactly one IMAGECOUNT line follows the header. The schema therefore holds one property when
    // the header is accepted and none when the section is dropped.
    auto schema = ReadSchema(screen, std::string(GetParam().header) + "\nIMAGECOUNT = 5\n");
    uint32_t expected = GetParam().key;
    EXPECT_EQ(schema->GetPropertyCount(), expected ? 1 : 0);
    if (expected) {
        // The property lands under the section's key plus its code.
        int32_t value = 0;
        // Unpacks the key: the property code takes the low 14 bits, then class, part and state
        // take 6 bits each. For Button.PushButton(Hot) the key is ((2*64+1)*64+7)*16384 =
        // 135380992. Dividing by 16384 gives 8263; 8263 % 64 is class 7, /64 % 64 is part 1, and
        // /4096 is state 2.
        int classCode = expected / 16384 % 64, part = expected / 16384 / 64 % 64, state = expected / 16384 / 4096;
        EXPECT_EQ(schema->GetIntProperty(classCode, part, state, kImageCount, value), kWtpSkinOk);
        EXPECT_EQ(value, 5);
    }
}

// Case and spaces around tokens are ignored, a ';' comment may follow, and part or state may be
// left out. A name the tables lack for that class, a wrong separator, or brackets that are empty,
// nested or unbalanced drops the whole section. Other text after the header drops it too.
INSTANTIATE_TEST_SUITE_P(Headers, SkinHeaderTest,
    testing::Values(HeaderCase{"[Button.PushButton(Hot)]", WtpSkinSchemaCode(kButton, kPushButton, kHot, 0)},
        HeaderCase{"[BUTTON.PUSHBUTTON(HOT)]", WtpSkinSchemaCode(kButton, kPushButton, kHot, 0)},
        HeaderCase{"[ BUTTON . PUSHBUTTON ( HOT ) ]", WtpSkinSchemaCode(kButton, kPushButton, kHot, 0)},
        HeaderCase{"[BUTTON.PUSHBUTTON] ; comment", WtpSkinSchemaCode(kButton, kPushButton, 0, 0)},
        HeaderCase{"[BUTTON.PUSHBUTTON];", WtpSkinSchemaCode(kButton, kPushButton, 0, 0)},
        HeaderCase{"  [BUTTON.PUSHBUTTON]   ", WtpSkinSchemaCode(kButton, kPushButton, 0, 0)},
        HeaderCase{"[TOOLBAR(HOT)]", WtpSkinSchemaCode(kToolbar, 0, kHot, 0)},
        HeaderCase{"[BUTTON]", WtpSkinSchemaCode(kButton, 0, 0, 0)},
        HeaderCase{"[TOOLBAR.BUTTON(HOT)]", 0}, HeaderCase{"[WINDOW.FRAMELEFT(ACTIVE)]", 0},
        HeaderCase{"[Explorer::ListView]", 0}, HeaderCase{"[BUTTON:PUSHBUTTON]", 0}, HeaderCase{"[", 0},
        HeaderCase{"[(", 0}, HeaderCase{"[]", 0}, HeaderCase{"[()]", 0}, HeaderCase{"[((((]", 0},
        HeaderCase{"[BUTTON.PUSHBUTTON(HOT(HOT))]", 0}, HeaderCase{"[BUTTON.[PUSHBUTTON]]", 0},
        HeaderCase{"[NOSUCHCLASS]", 0}, HeaderCase{"[BUTTON.NOSUCHPART]", 0},
        HeaderCase{"[BUTTON.PUSHBUTTON(NOSUCHSTATE)]", 0}, HeaderCase{"[BUTTON.PUSHBUTTON] junk", 0}));

// Lookups ignore case and answer 0 for a name their table does not hold, including a ';'-joined
// class list.
TEST(SkinNamesTest, TablesAndPacking)
{
    EXPECT_EQ(WtpSkinClassCode(u"globals"), 1);
    EXPECT_EQ(WtpSkinClassCode(u"MENUBAND"), 30);
    EXPECT_EQ(WtpSkinClassCode(u"BUTTON;EDIT"), 0);
    EXPECT_EQ(WtpSkinPartCode(u"WINDOW", u"SMALLFRAMEBOTTOMSIZINGTEMPLATE"), 37);
    EXPECT_EQ(WtpSkinPartCode(u"PAGE", u"DOWNHORZ"), 4);
    EXPECT_EQ(WtpSkinPartCode(u"MENUBAND", u"SEPERATOR"), 2);
    EXPECT_EQ(WtpSkinPartCode(u"GLOBALS", u"CAPTION"), 0);
    EXPECT_EQ(WtpSkinStateCode(u"CHECKBOX", u"MIXEDDISABLED"), 12);
    EXPECT_EQ(WtpSkinStateCode(u"ARROWBTN", u"RIGHTDISABLED"), 16);
    EXPECT_EQ(WtpSkinStateCode(u"BUTTON", u"HOT"), 0);
    WtpSkinPropertyType type = WtpSkinTypeNone;
    // The out parameter reports the value type, and a miss resets it to WtpSkinTypeNone.
    EXPECT_EQ(WtpSkinPropertyCode(u"menubar", type), 1631);
    EXPECT_EQ(type, WtpSkinTypeColor);
    EXPECT_EQ(WtpSkinPropertyCode(u"MINDPI5", type), 2424);
    EXPECT_EQ(WtpSkinPropertyCode(u"ACCENTCOLORHINT", type), 3823);
    EXPECT_EQ(WtpSkinPropertyCode(u"BLENDCOLOR", type), 5003);
    EXPECT_EQ(WtpSkinPropertyCode(u"NOPE", type), 0);
    EXPECT_EQ(type, WtpSkinTypeNone);
    EXPECT_EQ(WtpSkinEnumCode(u"OFFSETTYPE", u"BELOWLASTBUTTON"), 13);
    EXPECT_EQ(WtpSkinEnumCode(u"GLYPHFONTSIZINGTYPE", u"DPI"), 2);
    // An unknown enum value gives -1 rather than 0, since 0 is itself a valid enum code (ImageFile
    // reads as 0 below).
    EXPECT_EQ(WtpSkinEnumCode(u"BGTYPE", u"SOLID"), -1);
    // With property 0 the key is ((state*64+part)*64+class)*16384. Here that is (129*64+7)*16384 =
    // 135380992.
    EXPECT_EQ(WtpSkinSchemaCode(7, 1, 2, 0), ((2u * 64 + 1) * 64 + 7) * 16384);
}

struct ColorCase {
    const char* value;
    uint32_t color;
};

class SkinColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(SkinColorTest, ColourLine)
{
    ScreenAt96Dpi screen;
    auto schema = ReadSchema(screen, std::string("[BUTTON]\nTEXTCOLOR = ") + GetParam().value + "\n");
    // A sentinel the read must overwrite, so a stored 0 is told apart from no write at all.
    uint32_t color = 0xDEADBEEF;
    ASSERT_EQ(schema->GetColorProperty(kButton, 0, 0, kTextColor, color), kWtpSkinOk);
    EXPECT_EQ(color, GetParam().color);
}

// Components land as red | green<<8 | blue<<16. Numbers take C prefixes, so 0x is hex and a
// leading 0 is octal (010 is 8). Each number keeps only its low byte (256 gives 0, 257 gives 1, -1
// gives 0xFF), and an overflowing one becomes 0xFF. Non-numeric text or a bare 0x gives 0, yet the
// property is still stored.
INSTANTIATE_TEST_SUITE_P(Values, SkinColorTest,
    testing::Values(ColorCase{"255 0 0", 0x0000FF}, ColorCase{"255,0,0", 0x0000FF}, ColorCase{"0 255 0", 0x00FF00},
        ColorCase{"1 2 3", 0x030201}, ColorCase{"0x10 0X20 0x30", 0x302010}, ColorCase{"010 0 0", 0x000008},
        ColorCase{"256 257 -1", 0xFF0100}, ColorCase{"", 0}, ColorCase{"RED", 0}, ColorCase{"12", 12},
        ColorCase{"99999999999999999999 0 0", 0xFF}, ColorCase{"0x 5 5", 0}));

TEST(SkinValueTest, RectanglePositionIntEnumBoolAndString)
{
    ScreenAt96Dpi screen;
    auto schema = ReadSchema(screen,
        "[BUTTON]\n"
        "SIZINGMARGINS = 1, 2, 3, 4\n"
        "CONTENTMARGINS = 1 ,2,3,4\n"
        "OFFSET = 0x10,-3\n"
        "IMAGECOUNT = -42xyz\n"
        "ALPHATHRESHOLD = 99999999999\n"
        "BGTYPE = ImageFile\n"
        "SIZINGTYPE = Sideways\n"
        "TRANSPARENT = true\n"
        "AUTOSIZE = yes\n"
        "IMAGEFILE = Blue\\Button.bmp\n"
        "INTLIST = 1, 2\n");
    CWtpSkinClassProperties button(*schema, u"button");
    // Four numbers fill left, right, top and bottom in that order, so top is the third value.
    WtpSkinRect margins = button.GetThemeRect(0, 0, kSizingMargins, {});
    EXPECT_EQ(margins.left, 1);
    EXPECT_EQ(margins.right, 2);
    EXPECT_EQ(margins.top, 3);
    EXPECT_EQ(margins.bottom, 4);
    // The property at 3602 is stored, since the 9s of the default do not come back. Yet only its
    // first number is read, and right stays 0.
    WtpSkinRect cut = button.GetThemeRect(0, 0, 3602, {9, 9, 9, 9});
    EXPECT_EQ(cut.left, 1);
    EXPECT_EQ(cut.right, 0);
    // 0x10 reads as hex 16, and the sign of -3 is kept.
    WtpSkinPoint offset = button.GetThemePosition(0, 0, kOffset, {});
    EXPECT_EQ(offset.x, 16);
    EXPECT_EQ(offset.y, -3);
    // Parsing stops at the first non-digit, so the trailing xyz is ignored.
    EXPECT_EQ(button.GetThemeInt(0, 0, kImageCount, 0), -42);
    // A number past the int range saturates to INT32_MAX rather than wrapping.
    EXPECT_EQ(button.GetThemeInt(0, 0, 2415, 0), INT32_MAX);
    EXPECT_EQ(button.GetThemeEnumValue(0, 0, kBgType, 7), 0);
    // An unmatched enum name is still stored, as -1, so the default 7 does not come back.
    EXPECT_EQ(button.GetThemeEnumValue(0, 0, 4004, 7), -1);
    EXPECT_EQ(button.GetThemeBool(0, 0, kTransparent, FALSE), TRUE);
    // yes is not read as true: the stored FALSE wins over the TRUE default.
    EXPECT_EQ(button.GetThemeBool(0, 0, 2202, TRUE), FALSE);
    // String values are stored upper-cased, with the backslash kept.
    EXPECT_EQ(button.GetThemeString(0, 0, kImageFile, u""), CString(u"BLUE\\BUTTON.BMP"));
    // Ten of the eleven value lines end up stored.
    EXPECT_EQ(schema->GetPropertyCount(), 10);
}

// One font line and the face, weight and height it should yield. The charset comes from the screen
// port's GetCharset.
struct FontCase {
    const char* value;
    const char16_t* face;
    int32_t weight;
    int32_t height;
};

class SkinFontTest : public testing::TestWithParam<FontCase> {};

TEST_P(SkinFontTest, FontLine)
{
    ScreenAt96Dpi screen;
    auto schema = ReadSchema(screen, std::string("[SYSMETRICS]\nCAPTIONFONT = ") + GetParam().value + "\n");
    WtpSkinLogFont font;
    ASSERT_EQ(schema->GetFontProperty(3, 0, 0, kCaptionFont, font), kWtpSkinOk);
    EXPECT_EQ(std::u16string(font.faceName), GetParam().face);
    EXPECT_EQ(font.weight, GetParam().weight);
    // Height is -MulDiv(size, 96, 72). Size 8 gives -11 (768/72 = 10.67, rounded to 11), 9 gives
    // -12, and 10 gives -13.
    EXPECT_EQ(font.height, GetParam().height);
    EXPECT_EQ(font.charSet, 1);
}

// Bold sets weight 700, and anything else leaves 400. With no face, or a face longer than 31
// characters, the face is kept as far as read but weight stays 400 and height 0. A size of
// INT32_MAX overflows MulDiv to -1, so the height comes out as 1.
INSTANTIATE_TEST_SUITE_P(Values, SkinFontTest,
    testing::Values(FontCase{"Tahoma, 8, Bold", u"TAHOMA", 700, -11},
        FontCase{"Tahoma, 9", u"TAHOMA", 400, -12}, FontCase{"Segoe UI,10,Italic", u"SEGOE UI", 400, -13},
        FontCase{", 8, Bold", u"", 400, 0},
        FontCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ, 8, Bold", u"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", 400, 0},
        FontCase{"Tahoma, 2147483647, Bold", u"TAHOMA", 700, 1}));

// The line before any header is skipped, and so are the nameless line, the one without '=', the
// unknown name, the comment and the lines under the unknown section. Of the three IMAGECOUNT lines
// under [BUTTON] the last one wins, so 3 is read and one property is stored.
TEST(SkinSchemaTest, RedefinitionKeepsTheLaterValueAndJunkIsSkipped)
{
    ScreenAt96Dpi screen;
    auto schema = ReadSchema(screen,
        "IMAGECOUNT = 1\n"
        "[BUTTON]\n"
        "IMAGECOUNT = 2\n"
        "IMAGECOUNT = 3\n"
        "= 4\n"
        "IMAGECOUNT 5\n"
        "NOSUCH = 6\n"
        "; IMAGECOUNT = 7\n"
        "[NOSUCHCLASS]\n"
        "IMAGECOUNT = 8\n");
    int32_t value = 0;
    EXPECT_EQ(schema->GetIntProperty(kButton, 0, 0, kImageCount, value), kWtpSkinOk);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(schema->GetPropertyCount(), 1);
}

TEST(SkinSchemaTest, HostileLinesAreSkipped)
{
    ScreenAt96Dpi screen;
    // A 1 MiB run of A's serves as a header, a number and a string. It checks that such lines
    // neither lose their value nor break the lines after them.
    const std::string longLine(1 << 20, 'A');
    auto schema = ReadSchema(screen,
        "[" + longLine + "]\n"
        "IMAGECOUNT = 1\n"
        "[BUTTON]\n"
        "IMAGECOUNT = " + longLine + "\n"
        "TEXT = " + longLine + "\n"
        + std::string("[BUTTON\0NO]\nIMAGECOUNT = 2\n", 27)
        + std::string("WIDTH\0 = 3\n", 11)
        + "[[[((((]]]]\nIMAGECOUNT = 4\n"
        "[GLOBALS]\n"
        "IMAGECOUNT = 5\n");
    // Button's IMAGECOUNT holds 0 from the digitless value, not 2 from the section that follows
    // it.
    CWtpSkinClassProperties button(*schema, u"BUTTON");
    // The NUL ends the header before its bracket: the section is dropped.
    EXPECT_EQ(button.GetThemeInt(0, 0, kImageCount, -1), 0);
    // The 1 MiB string value keeps its full length.
    EXPECT_EQ(button.GetThemeString(0, 0, 3201, u"").GetLength(), 1 << 20);
    // A NUL inside the name leaves the WIDTH line unstored, so the default -1 comes back.
    EXPECT_EQ(button.GetThemeInt(0, 0, 2416, -1), -1);
    CWtpSkinClassProperties edit(*schema, u"EDIT");
    // EDIT has no section of its own and falls back to [GLOBALS]. That it reads 5 shows the junk
    // headers before it did not stop parsing.
    EXPECT_EQ(edit.GetThemeInt(0, 0, kImageCount, -1), 5);
}

TEST(SkinSchemaTest, FourLevelFallback)
{
    const char* sections[] = {"[BUTTON.PUSHBUTTON(HOT)]", "[BUTTON.PUSHBUTTON]", "[BUTTON]", "[GLOBALS]"};
    // present counts how many of the most specific levels are left out, and each level written
    // carries 10 plus its index. With present 2, [BUTTON] = 12 and [GLOBALS] = 13 are written and
    // 12 is read. With present 4 nothing is written, and the default 1 comes back.
    for (int present = 0; present <= 4; ++present) {
        std::string text;
        for (int level = present; level < 4; ++level)
            text += std::string(sections[level]) + "\nIMAGECOUNT = " + std::to_string(10 + level) + "\n";
        ScreenAt96Dpi screen;
        auto schema = ReadSchema(screen, text);
        CWtpSkinClassProperties button(*schema, u"Button");
        EXPECT_EQ(button.GetThemeInt(kPushButton, kHot, kImageCount, 1), present < 4 ? 10 + present : 1)
            << "levels from " << present;
    }
}

TEST(SkinSchemaTest, TypedResultsAndOutOfRangeAddresses)
{
    ScreenAt96Dpi screen;
    auto schema = ReadSchema(screen, "[BUTTON]\nIMAGECOUNT = 4\n");
    int32_t value = 0;
    uint32_t color = 0;
    EXPECT_EQ(schema->GetIntProperty(kButton, 0, 0, kImageCount, value), kWtpSkinOk);
    // A stored int read as a colour is a type mismatch, kWtpSkinInvalidArg, while a missing
    // property is kWtpSkinFail.
    EXPECT_EQ(schema->GetColorProperty(kButton, 0, 0, kImageCount, color), kWtpSkinInvalidArg);
    EXPECT_EQ(schema->GetIntProperty(kButton, 0, 0, kImageCount + 1, value), kWtpSkinFail);
    // Part and state must lie in 0..63 and the property in 0..16383. A negative class or class 64
    // is refused too, and GetProperty returns null for all of these.
    const int bad[][4] = {{kButton, 64, 0, kImageCount}, {kButton, 0, 64, kImageCount}, {kButton, 0, 0, 16384},
        {kButton, -1, 0, kImageCount}, {kButton, 0, -1, kImageCount}, {kButton, 0, 0, -1}, {-7, 0, 0, kImageCount},
        {64, 0, 0, kImageCount}};
    for (const auto& address : bad) {
        EXPECT_EQ(schema->GetProperty(address[0], address[1], address[2], address[3]), nullptr);
        // The class wrapper is fixed to BUTTON, so only rows for that class check that the getter
        // falls back to the default.
        if (address[0] == kButton) {
            CWtpSkinClassProperties button(*schema, u"BUTTON");
            EXPECT_EQ(button.GetThemeInt(address[1], address[2], address[3], -5), -5);
        }
    }
}

// Inverts the low 24 bits and counts its calls, so the test sees both whether and how often the
// filter runs.
class CountingFilter : public CWtpSkinColorFilter {
public:
    void ApplyColorFilter(uint32_t& color) override
    {
        ++calls;
        color ^= 0xFFFFFF;
    }
    int calls = 0;
};

TEST(SkinClassTest, CacheTypeCheckMissesAndFilter)
{
    ScreenAt96Dpi screen;
    CountingFilter filter;
    auto schema = ReadSchema(screen, "[BUTTON]\nIMAGEFILE = A.BMP\nTEXTCOLOR = 255 0 0\n", &filter);
    CWtpSkinClassProperties button(*schema, u"button");
    EXPECT_EQ(button.GetName(), CString(u"BUTTON"));
    EXPECT_EQ(button.GetClassCode(), kButton);
    // The same address asked for as a string, then as a colour and an int.
    EXPECT_EQ(button.GetThemeString(0, 0, kImageFile, u""), CString(u"A.BMP"));
    // Asking a string address for a colour or an int returns the default, and the cached string is
    // still returned afterwards.
    EXPECT_EQ(button.GetThemeColor(0, 0, kImageFile, 0x123456), 0x123456u);
    EXPECT_EQ(button.GetThemeInt(0, 0, kImageFile, 9), 9);
    EXPECT_EQ(button.GetThemeString(0, 0, kImageFile, u""), CString(u"A.BMP"));
    // A colour passes the filter on every read; the default does not.
    EXPECT_EQ(button.GetThemeColor(0, 0, kTextColor, 0), 0xFFFF00u);
    EXPECT_EQ(button.GetThemeColor(0, 0, kTextColor, 0), 0xFFFF00u);
    EXPECT_EQ(button.GetThemeColor(0, 0, kTextColor + 1, 0x42), 0x42u);
    // Two calls: one per successful read of TEXTCOLOR, and none for the missed address.
    EXPECT_EQ(filter.calls, 2);
    // A miss stays a miss and never sticks a wrong answer in the cache.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(button.GetThemeInt(kPushButton, kHot, kImageCount, i), i);
    CWtpSkinClassProperties list(*schema, u"BUTTON;EDIT");
    // A ';'-joined list matches no single class, giving class code 0.
    EXPECT_EQ(list.GetClassCode(), 0);
}

// ALPHALEVEL = 255 turns premultiplying off under [DOCUMENTATION] or [GLOBALS]. The value 254, the
// same line under [BUTTON], or no text at all leaves it on. A freshly made Office2007 schema does
// not premultiply.
TEST(SkinSchemaTest, AlphaLevel255StopsPremultiplying)
{
    struct Case {
        const char* text;
        bool preMultiply;
    } cases[] = {
        {"[DOCUMENTATION]\nALPHALEVEL = 255\n", false},
        {"[GLOBALS]\nALPHALEVEL = 255\n", false},
        {"[DOCUMENTATION]\nALPHALEVEL = 254\n", true},
        {"[BUTTON]\nALPHALEVEL = 255\n", true},
        {"", true},
    };
    for (const Case& c : cases) {
        ScreenAt96Dpi screen;
        EXPECT_EQ(ReadSchema(screen, c.text)->IsPreMultiply(), c.preMultiply) << c.text;
    }
    ScreenAt96Dpi screen;
    CWtpSkinManagerSchema office(WtpSkinSchemaKind::Office2007, screen, nullptr);
    EXPECT_FALSE(office.IsPreMultiply());
    EXPECT_EQ(office.GetSchemaName(), CString(u"Office2007"));
}

// The name must match apart from case. A trailing space, or false as the first argument, yields
// Default.
TEST(SkinSchemaTest, ChoiceComparesWithoutCase)
{
    EXPECT_EQ(WtpSkinChooseSchema(true, u"office 2007 STYLE"), WtpSkinSchemaKind::Office2007);
    EXPECT_EQ(WtpSkinChooseSchema(true, u"Office 2007 Style "), WtpSkinSchemaKind::Default);
    EXPECT_EQ(WtpSkinChooseSchema(false, u"Office 2007 Style"), WtpSkinSchemaKind::Default);
}

TEST(SkinValueTest, MulDivRoundsLikeTheSystem)
{
    // Halves round away from zero (1/2 gives 1, -1/2 gives -1, 3/-2 gives -2). A zero divisor, a
    // product past the int range, or INT32_MIN*1/1 gives -1, while INT32_MAX*1/1 passes through
    // unchanged.
    const int cases[][4] = {{8, 96, 72, 11}, {-8, 96, 72, -11}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, -2, -2},
        {5, 5, 0, -1}, {INT32_MAX, 2, 1, -1}, {INT32_MIN, 1, 1, -1}, {INT32_MAX, 1, 1, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(WtpMulDiv(c[0], c[1], c[2]), c[3]) << c[0] << "*" << c[1] << "/" << c[2];
}

} // namespace
