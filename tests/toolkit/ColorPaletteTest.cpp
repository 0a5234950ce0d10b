/*
 * Checks how CWtpColorPalette turns system colours into its numbered palette, detected scheme and
 * gradients. FakeColorSystem supplies the system colours, the low-resolution and theme flags, the
 * theme names and a fixed tree-view border colour. It also counts border reads. ClassicGrey fills
 * it from one grey table. Each test builds a palette, calls RefreshColors and then reads colours
 * by number, the scheme or the gradients.
 */
#include "toolkit/common/ColorPalette.h"

#include <gtest/gtest.h>

#include "toolkit/common/ColorArithmetic.h"
#include "toolkit/common/ColorScheme.h"

namespace {

// A system of given colours, depth and visual style.
struct FakeColorSystem : CWtpColorSystem {
    // The system colours the palette asks for, by index; all zero unless a test fills them.
    COLORREF colours[30] = {};
    bool lowResolution = false;
    bool themeActive = false;
    std::u16string file;
    std::u16string colourName;
    // Counts ReadTreeViewBorderColor calls, so a test can tell whether a refresh read the visual
    // style's border.
    int borderReads = 0;

    COLORREF GetSysColor(int index) override { return colours[index]; }
    bool IsLowResolution() override { return lowResolution; }
    bool IsThemeActive() override { return themeActive; }
    // Always reports success with whatever names the test set, so only the theme-active and
    // low-resolution flags and the names themselves change the scheme cases.
    bool GetCurrentThemeName(std::u16string& f, std::u16string& c) override {
        f = file;
        c = colourName;
        return true;
    }
    void ReadTreeViewBorderColor(COLORREF& colour) override {
        ++borderReads;
        // No table entry uses this colour, so finding it in palette colour 57 shows it came from
        // this call.
        colour = WtpRgb(1, 2, 3);
    }
};

// The classic grey set of the older Windows versions.
FakeColorSystem ClassicGrey() {
    FakeColorSystem system;
    const COLORREF colours[30] = {
        0,
        WtpRgb(58, 110, 165),   WtpRgb(10, 36, 106),    WtpRgb(128, 128, 128), WtpRgb(212, 208, 200),
        WtpRgb(255, 255, 255),  WtpRgb(0, 0, 0),        WtpRgb(0, 0, 0),       WtpRgb(0, 0, 0),
        WtpRgb(255, 255, 255),  WtpRgb(212, 208, 200),  WtpRgb(212, 208, 200), WtpRgb(128, 128, 128),
        WtpRgb(10, 36, 106),    WtpRgb(255, 255, 255),  WtpRgb(212, 208, 200), WtpRgb(128, 128, 128),
        WtpRgb(128, 128, 128),  WtpRgb(0, 0, 0),        WtpRgb(212, 208, 200), WtpRgb(255, 255, 255),
        WtpRgb(64, 64, 64),     WtpRgb(212, 208, 200),  WtpRgb(0, 0, 0),       WtpRgb(255, 255, 225),
        WtpRgb(181, 181, 181),  WtpRgb(0, 0, 128),      WtpRgb(166, 202, 240), WtpRgb(192, 192, 192),
        WtpRgb(49, 106, 197),
    };
    // The copy keeps index 0 at the start, so index n of the table is system colour n.
    std::copy(std::begin(colours), std::end(colours), system.colours);
    return system;
}

TEST(ColorPaletteTest, ColorNumbersAndLiteralColours) {
    FakeColorSystem system = ClassicGrey();
    CWtpColorPalette palette;
    palette.RefreshColors(system);
    EXPECT_EQ(0u, palette.GetColor(0));
    // Number 62 has no computed value in this set, so it reads as zero until a custom colour is
    // given. Number 63 is past the palette and comes back as the colour itself.
    EXPECT_EQ(0u, palette.GetColor(62));
    EXPECT_EQ(63u, palette.GetColor(63));  // a dark red, not a palette entry
    EXPECT_EQ(WtpRgb(212, 208, 200), palette.GetColor(15));

    palette.SetCustomColor(62, WtpRgb(1, 1, 1));
    palette.SetCustomColor(15, WtpRgb(2, 2, 2));
    EXPECT_EQ(WtpRgb(1, 1, 1), palette.GetColor(62));
    EXPECT_EQ(WtpRgb(2, 2, 2), palette.GetColor(15));
    // Custom colours survive a rebuild.
    palette.RefreshColors(system);
    EXPECT_EQ(WtpRgb(2, 2, 2), palette.GetColor(15));
}

TEST(ColorPaletteTest, ClassicGreySet) {
    FakeColorSystem system = ClassicGrey();
    CWtpColorPalette palette;
    palette.RefreshColors(system);
    // Colour 48 keeps the face's proportions. Red rises from 212 to 247. Scaling the other
    // channels the same way gives 208 × 247 / 212 ≈ 242 and 200 × 247 / 212 ≈ 233.
    struct Expected {
        unsigned index;
        COLORREF colour;
    };
    // Worked out by hand from the weights and rules.
    const Expected expected[] = {
        {30, WtpRgb(219, 216, 209)},  // 16.5 % window over the face, close enough to the face to stay
        {31, WtpRgb(182, 189, 210)},  // 30 % highlight over the window, just far enough from 30
        {34, WtpRgb(136, 141, 157)},  // three quarters of 31
        {36, WtpRgb(212, 213, 216)},  // half 30, 40 % window, 10 % highlight, each truncated
        {48, WtpRgb(247, 242, 233)},  // the face brightened by 35 on its largest channel
        {49, WtpRgb(85, 85, 85)},     // the shadow darkened by 43 on its largest channel
        {22, WtpRgb(227, 223, 215)},  // the face plus 15
        {53, WtpRgb(219, 216, 209)},
        {57, WtpRgb(1, 2, 3)},        // from the visual style
    };
    // Traces of the rows. Colour 30 blends window 255 and face 212 at 165 tenths of a percent:
    // (165 × 255 + 835 × 212 + 500) / 1000 = 219 on red. Colour 34 is 182 × 0.75 = 136.5,
    // truncated to 136. For colour 36, blue sums 104 + 102 + 10 = 216, where truncating only the
    // total would give 217.
    for (const Expected& e : expected)
        EXPECT_EQ(e.colour, palette.GetColor(e.index)) << "colour " << e.index;
    EXPECT_EQ(palette.GetColor(40), palette.GetColor(58));
    EXPECT_EQ(palette.GetColor(40), palette.GetColor(60));
    // The border is read exactly once per refresh even though no theme is active. No scheme is
    // found because themeActive stays false.
    EXPECT_EQ(1, system.borderReads);
    EXPECT_EQ(wtpSchemeNone, palette.GetCurrentSystemTheme());
}

// With every system colour white, the face and the window coincide, so each derived colour starts
// on top of its reference and must be moved away. Each row gives the target number, the reference
// number and the base distance.
TEST(ColorPaletteTest, WhiteFaceOnWhiteWindowPushesEveryContrastRowToItsDistance) {
    FakeColorSystem system;
    std::fill(std::begin(system.colours), std::end(system.colours), WtpRgb(255, 255, 255));
    CWtpColorPalette palette;
    palette.RefreshColors(system);
    EXPECT_EQ(WtpRgb(255, 255, 255), palette.GetColor(30));
    struct Row {
        unsigned target;
        unsigned reference;
        int distance;
    };
    const Row rows[] = {{31, 30, 50},  {32, 30, 100}, {33, 30, 30},  {35, 41, 80},  {37, 33, 100},
                        {38, 30, 85},  {39, 30, 50},  {43, 41, 100}, {61, 30, 100}, {40, 30, 80},
                        {44, 41, 180}, {45, 31, 180}, {46, 30, 180}, {47, 33, 180}};
    for (const Row& row : rows) {
        const COLORREF reference = palette.GetColor(row.reference);
        // The required distance grows for dark references. A white reference is 440.9 from black,
        // cast to 440, which is past the 400 at which ScaleContrast returns the base distance
        // unchanged. So colour 31 must end 50 away from white.
        const float required =
            CWtpColorArithmetic::ScaleContrast(static_cast<int>(CWtpColorArithmetic::ColorDistance(reference, 0)), row.distance);
        // The tolerance of 1 allows for the pushed colour being rounded to whole channel values.
        EXPECT_NEAR(required, CWtpColorArithmetic::ColorDistance(reference, palette.GetColor(row.target)), 1.0f)
            << "colour " << row.target;
    }
}

// A low-resolution display outweighs an active Luna theme. No scheme is detected, the border is
// not read, and the derived colours fall back to plain ones: the face, the shadow at index 16, the
// window at index 5, black, or for 22 the system colour itself.
TEST(ColorPaletteTest, LowColourDisplayKeepsPlainColours) {
    FakeColorSystem system = ClassicGrey();
    system.lowResolution = true;
    system.themeActive = true;
    system.file = u"C:\\Windows\\Resources\\Themes\\Luna\\Luna.msstyles";
    system.colourName = u"NormalColor";
    CWtpColorPalette palette;
    palette.RefreshColors(system);
    const COLORREF face = system.colours[15];
    for (unsigned index : {30u, 51u, 53u, 55u, 56u})
        EXPECT_EQ(face, palette.GetColor(index)) << "colour " << index;
    for (unsigned index : {34u, 38u, 48u, 54u, 57u, 60u, 61u})
        EXPECT_EQ(system.colours[16], palette.GetColor(index)) << "colour " << index;
    EXPECT_EQ(system.colours[5], palette.GetColor(41));
    EXPECT_EQ(0u, palette.GetColor(59));
    EXPECT_EQ(system.colours[22], palette.GetColor(22));
    EXPECT_EQ(0, system.borderReads);
    EXPECT_EQ(wtpSchemeNone, palette.GetCurrentSystemTheme());
    // Gradients 1 and 3 collapse to the flat face colour at both ends.
    for (int gradient : {1, 3}) {
        EXPECT_EQ(face, palette.GetGradient(gradient).clrLight.GetColor());
        EXPECT_EQ(face, palette.GetGradient(gradient).clrDark.GetColor());
    }
}

struct SchemeCase {
    const char16_t* file;
    const char16_t* colour;
    bool themeActive;
    bool lowResolution;
    int expected;
};

// Matching ignores case in both the file name and the colour name. It accepts the skin-pack name
// as well as the msstyles file and needs the whole colour name, so "Metallic Blue" fails. It
// yields none when the theme is inactive or the display is low-resolution.
TEST(ColorPaletteTest, SchemeDetection) {
    const SchemeCase cases[] = {
        {u"C:\\WINDOWS\\Resources\\Themes\\Luna\\Luna.msstyles", u"NormalColor", true, false, wtpSchemeBlue},
        {u"c:\\themes\\LUNA.MSSTYLES", u"normalcolor", true, false, wtpSchemeBlue},
        {u"c:\\skins\\WinXP.Luna.SkinPack", u"HomeStead", true, false, wtpSchemeOlive},
        {u"c:\\skins\\winxp.luna.skinpack", u"Metallic", true, false, wtpSchemeSilver},
        {u"c:\\themes\\luna.msstyles", u"Metallic Blue", true, false, wtpSchemeNone},
        {u"c:\\themes\\light.msstyles", u"Metallic", true, false, wtpSchemeNone},
        {u"c:\\themes\\luna.msstyles", u"Metallic", false, false, wtpSchemeNone},
        {u"c:\\themes\\luna.msstyles", u"Metallic", true, true, wtpSchemeNone},
        {u"c:\\themes\\Royale.msstyles", u"NormalColor", true, false, wtpSchemeNone},
    };
    // Each case builds a fresh system and palette, so nothing carries over between cases.
    for (const SchemeCase& c : cases) {
        FakeColorSystem system = ClassicGrey();
        system.file = c.file;
        system.colourName = c.colour;
        system.themeActive = c.themeActive;
        system.lowResolution = c.lowResolution;
        CWtpColorPalette palette;
        palette.RefreshColors(system);
        EXPECT_EQ(c.expected, palette.GetCurrentSystemTheme()) << std::string(c.file, c.file + 3);
    }
    // Royale is blue only when the flag says so.
    EXPECT_EQ(wtpSchemeBlue, WtpSchemeFromThemeName(u"c:\\themes\\Royale.msstyles", u"NormalColor", true));
    // A skin-pack Royale is blue under the flag whatever its colour name.
    EXPECT_EQ(wtpSchemeBlue, WtpSchemeFromThemeName(u"c:\\skins\\WinXP.Royale.SkinPack", u"x", true));
    EXPECT_EQ(wtpSchemeNone, WtpSchemeFromThemeName(u"c:\\themes\\Royale.msstyles", u"NormalColor", false));
}

struct GradientCase {
    const char16_t* colour;
    COLORREF colour54;
    COLORREF gradient0First;
    COLORREF gradient3Second;
    float gradient3Factor;
};

// The system table stays the classic grey in every case, so the differing colour 54, gradient ends
// and factors come from the detected scheme alone.
TEST(ColorPaletteTest, GradientsOfEachScheme) {
    const GradientCase cases[] = {
        {u"NormalColor", WtpRgb(0, 45, 150), WtpRgb(89, 135, 214), WtpRgb(129, 169, 226), 0.75f},
        {u"HomeStead", WtpRgb(96, 128, 88), WtpRgb(175, 192, 130), WtpRgb(183, 198, 145), 0.3f},
        {u"Metallic", WtpRgb(124, 124, 148), WtpRgb(168, 167, 191), WtpRgb(156, 155, 183), 0.75f},
    };
    for (const GradientCase& c : cases) {
        FakeColorSystem system = ClassicGrey();
        system.themeActive = true;
        // A bare file name without a folder is enough to match.
        system.file = u"luna.msstyles";
        system.colourName = c.colour;
        CWtpColorPalette palette;
        palette.RefreshColors(system);
        EXPECT_EQ(c.colour54, palette.GetColor(54));
        EXPECT_EQ(c.gradient0First, palette.GetGradient(0).clrLight.GetColor());
        EXPECT_EQ(c.gradient3Second, palette.GetGradient(3).clrDark.GetColor());
        EXPECT_FLOAT_EQ(c.gradient3Factor, palette.GetGradient(3).fGradientFactor);
    }

    // No scheme: the gradients come from the system colours.
    FakeColorSystem system = ClassicGrey();
    CWtpColorPalette palette;
    palette.RefreshColors(system);
    const COLORREF face = system.colours[15];
    const COLORREF shadow = system.colours[16];
    const COLORREF window = system.colours[5];
    EXPECT_EQ(shadow, palette.GetColor(54));
    EXPECT_EQ(shadow, palette.GetGradient(0).clrLight.GetColor());
    EXPECT_EQ(shadow, palette.GetGradient(0).clrDark.GetColor());
    // Weights from 100 on are tenths of a percent, so 215 puts 21.5 % of the face against the
    // window.
    EXPECT_EQ(CWtpColorArithmetic::BlendColors(face, window, 215), palette.GetGradient(1).clrDark.GetColor());
    EXPECT_EQ(CWtpColorArithmetic::BlendColors(face, window, 205), palette.GetGradient(3).clrLight.GetColor());
    EXPECT_EQ(CWtpColorArithmetic::BlendColors(face, shadow, 95), palette.GetGradient(5).clrDark.GetColor());
    // Without a scheme, gradient 3 uses factor 0.5, where the blue and silver schemes use 0.75 and
    // olive 0.3.
    EXPECT_FLOAT_EQ(0.5f, palette.GetGradient(3).fGradientFactor);
    // The fixed gradients of checked, pressed and hot buttons.
    EXPECT_EQ(WtpRgb(255, 213, 140), palette.GetGradient(7).clrLight.GetColor());
    EXPECT_EQ(WtpRgb(255, 207, 139), palette.GetGradient(8).clrDark.GetColor());
    EXPECT_EQ(WtpRgb(255, 242, 200), palette.GetGradient(9).clrLight.GetColor());
}

}  // namespace
