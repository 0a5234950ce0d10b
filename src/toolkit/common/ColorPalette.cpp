/*
 * Builds the palette's standard colours from a CWtpColorSystem in fixed stages. It loads system
 * colours 1 to 29 and copies system colours into derived colours 30 to 61. It then blends,
 * corrects contrast and brightens shades, sets the gradients and reads the TREEVIEW border. Each
 * stage reads through GetColor, so a colour set with SetCustomColor feeds every later stage that
 * reads it. On a low-resolution display only the copies and gradients are made, and the detected
 * scheme decides whether gradients come from a scheme table or from blends of the face colour.
 */
#include "toolkit/common/ColorPalette.h"

#include <algorithm>

#include "toolkit/common/ColorScheme.h"

namespace {

// Each derived colour's plain value: a system colour number (0: black).
struct DefaultColor {
    unsigned target;
    unsigned source;
};
constexpr DefaultColor kDefaults[] = {
    {30, 15}, {31, 5},  {32, 13}, {33, 13}, {34, 16}, {35, 17}, {36, 5},  {37, 13}, {38, 16}, {39, 16},
    {40, 16}, {41, 5},  {42, 16}, {43, 16}, {44, 8},  {45, 7},  {46, 18}, {47, 14}, {48, 16}, {49, 14},
    {50, 13}, {51, 15}, {52, 16}, {53, 15}, {54, 16}, {55, 15}, {56, 15}, {57, 16}, {58, 17}, {59, 0},
    {60, 16}, {61, 16},
};

struct Blend {
    unsigned target;
    unsigned first;
    unsigned second;
    int weight;
};
// In this order: 43 and 61 read 46, which no earlier row changes.
constexpr Blend kBlends[] = {
    {30, 5, 15, 165}, {31, 13, 5, 30},  {33, 13, 5, 50},  {41, 15, 5, 143}, {35, 17, 5, 70}, {38, 16, 5, 75},
    {39, 16, 5, 70},  {43, 46, 16, 20}, {61, 46, 16, 15}, {40, 16, 5, 90},  {42, 15, 16, 90},
};

struct ContrastFix {
    unsigned target;
    unsigned reference;
    unsigned colour;
    float distance;
};
// Each row reads the colours as the rows before it left them.
constexpr ContrastFix kContrastFixes[] = {
    {31, 30, 31, 50},   {32, 30, 13, 100},  {33, 30, 33, 30},   {35, 41, 35, 80},  {37, 33, 37, 100},
    {38, 30, 38, 85},   {39, 30, 39, 50},   {43, 41, 43, 100},  {61, 30, 61, 100}, {40, 30, 40, 80},
    {44, 41, 44, 180},  {45, 31, 45, 180},  {46, 30, 46, 180},  {47, 33, 47, 180},
};

// Every channel mapped by its own function.
template <class Map>
COLORREF PerChannel(COLORREF colour, Map map) {
    return WtpRgb(map(WtpRed(colour)), map(WtpGreen(colour)), map(WtpBlue(colour)));
}

unsigned LargestChannel(COLORREF colour) { return std::max({WtpRed(colour), WtpGreen(colour), WtpBlue(colour)}); }

}  // namespace

CWtpColorPalette::CWtpColorPalette() {
    // kWtpColorNone in a custom slot means no override, so GetColor falls back to the standard
    // value.
    std::fill(std::begin(m_custom), std::end(m_custom), kWtpColorNone);
    // UpdateGradients only sets gradients 0 to 6, so these three keep their values.
    m_gradients[7].SetStandardValue(WtpRgb(255, 213, 140), WtpRgb(255, 173, 85));
    m_gradients[8].SetStandardValue(WtpRgb(254, 142, 75), WtpRgb(255, 207, 139));
    m_gradients[9].SetStandardValue(WtpRgb(255, 242, 200), WtpRgb(255, 212, 151));
}

COLORREF CWtpColorPalette::GetColor(unsigned index) const {
    if (index >= kColorCount)
        return static_cast<COLORREF>(index);
    return m_custom[index] != kWtpColorNone ? m_custom[index] : m_standard[index];
}

void CWtpColorPalette::SetCustomColor(unsigned index, COLORREF colour) {
    if (index < kColorCount)
        m_custom[index] = colour;
}

int CWtpColorPalette::GetCurrentSystemTheme() const {
    // Automatic and default both follow the scheme detected at the last refresh; any other choice
    // overrides detection.
    return m_nChosenScheme == wtpSchemeAutomatic || m_nChosenScheme == wtpSchemeDefault ? m_nDetectedScheme
                                                                                           : m_nChosenScheme;
}

int CWtpColorPalette::DetectSystemScheme(CWtpColorSystem& system) const {
    // No visual styles, a display of 8 bits or fewer, or a failed name lookup all mean no scheme.
    if (!system.IsThemeActive() || system.IsLowResolution())
        return wtpSchemeNone;
    std::u16string file;
    std::u16string colour;
    if (!system.GetCurrentThemeName(file, colour))
        return wtpSchemeNone;
    return WtpSchemeFromThemeName(file, colour, m_bRoyaleIsBlue != FALSE);
}

void CWtpColorPalette::LoadSystemColors(CWtpColorSystem& system) {
    m_standard[0] = 0;
    for (int index = 1; index <= 29; ++index)
        m_standard[index] = system.GetSysColor(index);
}

void CWtpColorPalette::SetDefaultDerivedColors() {
    for (const DefaultColor& row : kDefaults)
        SetStandard(row.target, row.source == 0 ? 0 : GetColor(row.source));
}

void CWtpColorPalette::BlendDerivedColors() {
    // Row {30, 5, 15, 165} makes 30 16.5 % colour 5 and 83.5 % colour 15.
    for (const Blend& row : kBlends)
        SetStandard(row.target, BlendColors(GetColor(row.first), GetColor(row.second), row.weight));
}

void CWtpColorPalette::FixContrast() {
    // Colour 30 that drifted too far from the button face comes back toward it.
    if (HasContrast(GetColor(15), GetColor(30), true, 35))
        SetStandard(30, PullColorToward(GetColor(15), GetColor(30), 35));
    // Row {32, 30, 13, 100} tests colour 13 against 30 and writes the moved result to 32. When 13
    // already has contrast, 32 keeps its default copy of 13.
    for (const ContrastFix& row : kContrastFixes) {
        const COLORREF reference = GetColor(row.reference);
        const COLORREF colour = GetColor(row.colour);
        if (!HasContrast(reference, colour, true, row.distance))
            SetStandard(row.target, PushColorAway(reference, colour, row.distance));
    }
    // After all the pushes, 35 is pulled back toward 41 if it now lies more than the scaled 145
    // away.
    if (HasContrast(GetColor(41), GetColor(35), true, 145))
        SetStandard(35, PullColorToward(GetColor(41), GetColor(35), 145));
}

void CWtpColorPalette::SetBrightenedColors() {
    // Colour 36 mixes 30, 5 and 13 at 50, 40 and 10 % per channel, each term truncated: channels
    // 200, 100 and 50 give 100 + 40 + 5 = 145.
    const COLORREF face = GetColor(15);
    SetStandard(36, WtpRgb(WtpRed(GetColor(30)) * 50 / 100 + WtpRed(GetColor(5)) * 40 / 100 +
                               WtpRed(GetColor(13)) * 10 / 100,
                           WtpGreen(GetColor(30)) * 50 / 100 + WtpGreen(GetColor(5)) * 40 / 100 +
                               WtpGreen(GetColor(13)) * 10 / 100,
                           WtpBlue(GetColor(30)) * 50 / 100 + WtpBlue(GetColor(5)) * 40 / 100 +
                               WtpBlue(GetColor(13)) * 10 / 100));

    const unsigned faceMax = LargestChannel(face);
    if (faceMax == 0) {
        SetStandard(48, WtpRgb(35, 35, 35));
    } else {
        // The largest channel rises by 35, capped at 255, and the others scale with it: face (200,
        // 180, 160) gives 48 = (235, 211, 188).
        const unsigned brighter = faceMax + std::min(35u, 255 - faceMax);
        SetStandard(48, PerChannel(face, [&](unsigned c) { return c * brighter / faceMax; }));
    }

    if (face == 0) {
        SetStandard(49, WtpRgb(127, 127, 127));
    } else {
        const COLORREF shadow = GetColor(16);
        const unsigned shadowMax = LargestChannel(shadow);
        // The shadow's largest channel drops by 43, to 0 at 43 or less, and the others scale
        // alike; a black face gives fixed grey instead.
        const unsigned darker = shadowMax > 43 ? shadowMax - 43 : 0;
        SetStandard(49, shadowMax == 0 ? 0 : PerChannel(shadow, [&](unsigned c) { return c * darker / shadowMax; }));
    }

    // The float product is truncated: 255 gives 191.
    SetStandard(34, PerChannel(GetColor(31), [](unsigned c) { return static_cast<unsigned>(c * 0.75f); }));
    // Replaces system colour 22, loaded earlier, with the face lightened by 15 per channel, capped
    // at 255.
    SetStandard(22, PerChannel(face, [](unsigned c) { return std::min(c + 15, 255u); }));
    // These copies take 30 and 40 after the contrast fixes have moved them.
    SetStandard(53, GetColor(30));
    SetStandard(60, GetColor(40));
    SetStandard(58, GetColor(40));
}

void CWtpColorPalette::RefreshColors(CWtpColorSystem& system) {
    // The scheme is detected before colours are loaded, because the gradients read it.
    m_nDetectedScheme = DetectSystemScheme(system);
    const bool lowResolution = system.IsLowResolution();
    LoadSystemColors(system);
    SetDefaultDerivedColors();
    if (lowResolution) {
        UpdateGradients(true);
        return;
    }
    BlendDerivedColors();
    FixContrast();
    SetBrightenedColors();
    UpdateGradients(false);
    // Colour 57 keeps its default copy of 16 when the reader finds no themed border colour.
    system.ReadTreeViewBorderColor(m_standard[57]);
}

void CWtpColorPalette::UpdateGradients(bool lowResolution) {
    const int scheme = m_bDisableLunaColors ? wtpSchemeNone : GetCurrentSystemTheme();
    // Only schemes from blue to silver have a table; m_bDisableLunaColors forces the blended
    // fallback.
    if (scheme >= wtpSchemeBlue && scheme <= wtpSchemeSilver) {
        const WtpSchemeColors& colors = WtpSchemeColorsOf(scheme);
        SetStandard(54, colors.colour54);
        for (int i = 0; i < 7; ++i)
            m_gradients[i].SetStandardValue(colors.gradients[i].first, colors.gradients[i].second,
                                            colors.gradients[i].factor);
    } else {
        const COLORREF face = GetColor(15);
        const COLORREF shadow = GetColor(16);
        // blend mixes the face with colour 5; from 100 on, weights are tenths of a percent, so
        // blend(215) is 21.5 % face and blend(93) is 93 %.
        auto blend = [&](int weight) { return BlendColors(face, GetColor(5), weight); };
        m_gradients[0].SetStandardValue(shadow, shadow);
        m_gradients[1].SetStandardValue(face, blend(215));
        m_gradients[2].SetStandardValue(face, shadow);
        m_gradients[3].SetStandardValue(blend(205), face);
        m_gradients[4].SetStandardValue(blend(145), blend(93));
        m_gradients[5].SetStandardValue(blend(40), BlendColors(face, shadow, 95));
        m_gradients[6].SetStandardValue(blend(165), blend(42));
    }
    if (lowResolution) {
        m_gradients[1].SetStandardColor(GetColor(15));
        m_gradients[3].SetStandardColor(GetColor(15));
    }
}
