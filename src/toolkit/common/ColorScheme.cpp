/*
 * Maps a visual style's file and colour names to one of the three recognised schemes, and serves
 * each scheme's fixed colour 54 and seven gradients from a constant table. The name match lowers
 * only ASCII letters, then looks for fixed substrings in the file name and exact matches of the
 * colour name. The table is indexed by scheme number, so only schemes 1 to 3 may be looked up.
 */
#include "toolkit/common/ColorScheme.h"

namespace {

// Lowers only A to Z; other units, including non-ASCII letters, stay as they are, which is enough
// because every name compared against here is ASCII. Takes the text by value and returns the
// changed copy.
std::u16string AsciiLower(std::u16string text) {
    for (char16_t& unit : text)
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
    return text;
}

bool Contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

// Rows in scheme order blue, olive, silver, matching the offset WtpSchemeColorsOf subtracts.
constexpr WtpSchemeColors kSchemes[3] = {
    {WtpRgb(0, 45, 150),
     {{WtpRgb(89, 135, 214), WtpRgb(0, 45, 150), 0.5f},
      {WtpRgb(158, 190, 245), WtpRgb(196, 218, 250), 0.5f},
      {WtpRgb(89, 135, 214), WtpRgb(0, 45, 150), 0.5f},
      {WtpRgb(221, 236, 254), WtpRgb(129, 169, 226), 0.75f},
      {WtpRgb(227, 239, 255), WtpRgb(135, 173, 228), 0.5f},
      {WtpRgb(203, 221, 246), WtpRgb(121, 161, 220), 0.5f},
      {WtpRgb(227, 239, 255), WtpRgb(147, 181, 231), 0.5f}}},
    {WtpRgb(96, 128, 88),
     {{WtpRgb(175, 192, 130), WtpRgb(99, 122, 68), 0.5f},
      {WtpRgb(217, 217, 167), WtpRgb(242, 241, 228), 0.5f},
      {WtpRgb(120, 142, 111), WtpRgb(73, 91, 67), 0.5f},
      {WtpRgb(244, 247, 222), WtpRgb(183, 198, 145), 0.3f},
      {WtpRgb(255, 255, 237), WtpRgb(184, 199, 146), 0.3f},
      {WtpRgb(230, 230, 209), WtpRgb(164, 180, 120), 0.3f},
      {WtpRgb(236, 240, 213), WtpRgb(194, 206, 159), 0.5f}}},
    {WtpRgb(124, 124, 148),
     {{WtpRgb(168, 167, 191), WtpRgb(112, 111, 145), 0.5f},
      {WtpRgb(215, 215, 229), WtpRgb(243, 243, 247), 0.5f},
      {WtpRgb(168, 167, 191), WtpRgb(119, 118, 151), 0.5f},
      {WtpRgb(249, 249, 255), WtpRgb(156, 155, 183), 0.75f},
      {WtpRgb(249, 249, 255), WtpRgb(159, 157, 185), 0.75f},
      {WtpRgb(215, 215, 226), WtpRgb(128, 126, 158), 0.75f},
      {WtpRgb(233, 231, 241), WtpRgb(186, 185, 205), 0.5f}}},
};

}  // namespace

int WtpSchemeFromThemeName(const std::u16string& file, const std::u16string& colour, bool royaleIsBlue) {
    const std::u16string lowerFile = AsciiLower(file);
    // Either luna file name decides by colour name alone; an unknown colour name gives none here
    // and never falls through to the royale check.
    if (Contains(lowerFile, u"luna.msstyles") || Contains(lowerFile, u"winxp.luna.skinpack")) {
        const std::u16string lowerColour = AsciiLower(colour);
        // Exact match after lowering: a colour name of "NormalColor" becomes "normalcolor" and
        // gives blue, while "normalcolor2" gives none.
        if (lowerColour == u"normalcolor")
            return wtpSchemeBlue;
        if (lowerColour == u"homestead")
            return wtpSchemeOlive;
        if (lowerColour == u"metallic")
            return wtpSchemeSilver;
        return wtpSchemeNone;
    }
    // Royale has no colour-name check: with royaleIsBlue set, any royale file counts as blue
    // whatever its colour name.
    if (royaleIsBlue && (Contains(lowerFile, u"royale.msstyles") || Contains(lowerFile, u"winxp.royale.skinpack")))
        return wtpSchemeBlue;
    return wtpSchemeNone;
}

// Scheme 1 reads row 0 and scheme 3 reads row 2; 0, 4, 5 or any other value falls outside the
// table, so callers must pass a scheme from 1 to 3.
const WtpSchemeColors& WtpSchemeColorsOf(int scheme) { return kSchemes[scheme - wtpSchemeBlue]; }
