/*
 * Checks how the default font name and the faces for controls are chosen, against a fake font port
 * whose installed faces, GUI font, menu font and Windows version each case sets. Every case builds
 * a fresh FakeFontPort, so nothing carries over between cases. The expected values pin the order
 * of preference: Arial, then Tahoma when asked for and installed, then the port's own GUI or menu
 * face. A non-Western GUI font is kept only on Windows 2000 or later, and only when its name is
 * not the MS Shell Dlg alias.
 */
#include "toolkit/drawing/FontChoice.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/CString.h"

namespace {

class FakeFontPort : public CWtpFontPort {
public:
    std::set<std::u16string> installed;
    WtpFontFace gui{u"MS Shell Dlg", 0};
    WtpFontFace menu{u"Tahoma", 0};
    // Stays true in every case except the one that tests the behaviour before Windows 2000.
    bool win2k = true;

    // Matches case-insensitively, so an installed "arial" satisfies a lookup for "Arial"; the
    // "Arial installed" case shows that the chooser returns its own spelling, not the installed
    // one.
    bool FontExists(const char16_t* face) override {
        for (const std::u16string& name : installed)
            if (CString(name.c_str()).CompareNoCase(face) == 0)
                return true;
        return false;
    }
    WtpFontFace DefaultGuiFont() override { return gui; }
    WtpFontFace MenuFont() override { return menu; }
    bool IsWin2KOrGreater() override { return win2k; }
};

struct DefaultCase {
    const char* name;
    std::set<std::u16string> installed;
    WtpFontFace gui;
    bool win2k;
    bool preferTahoma;
    std::u16string expected;
};

TEST(FontChoiceTest, DefaultFontName) {
    // Charset 0 and the symbol set 2 count as Western here, while 1 and 128 do not; with charset 1
    // and no Arial, the GUI face name itself is returned.
    const DefaultCase cases[] = {
        {"Arial installed", {u"arial", u"Tahoma"}, {u"MS Shell Dlg", 0}, true, false, u"Arial"},
        {"Tahoma preferred", {u"Arial", u"Tahoma"}, {u"MS Shell Dlg", 0}, true, true, u"Tahoma"},
        {"Tahoma preferred, missing", {u"Arial"}, {u"MS Shell Dlg", 0}, true, true, u"Arial"},
        {"no Arial", {u"Tahoma"}, {u"MS Shell Dlg", 1}, true, true, u"MS Shell Dlg"},
        {"non-Western GUI font", {u"Arial", u"Tahoma"}, {u"MS UI Gothic", 128}, true, true, u"MS UI Gothic"},
        {"non-Western before Windows 2000", {u"Arial"}, {u"MS UI Gothic", 128}, false, false, u"Arial"},
        {"non-Western alias", {u"Arial"}, {u"ms shell dlg", 128}, true, false, u"Arial"},
        {"symbol set counts as Western", {u"Arial"}, {u"Symbolic", 2}, true, false, u"Arial"},
    };
    for (const DefaultCase& c : cases) {
        FakeFontPort port;
        port.installed = c.installed;
        port.gui = c.gui;
        port.win2k = c.win2k;
        EXPECT_EQ(c.expected, WtpDefaultFontName(port, c.preferTahoma)) << c.name;
    }
}

// The face and verticalFace fields are the names the caller asks for; nullptr and an empty string
// both mean none, as the last case shows.
struct FacesCase {
    const char* name;
    std::set<std::u16string> installed;
    WtpFontFace menu;
    const char16_t* face;
    const char16_t* verticalFace;
    bool preferTahoma;
    WtpControlFontFaces expected;
};

TEST(FontChoiceTest, ControlFontFaces) {
    const std::set<std::u16string> all{u"Arial", u"Tahoma", u"Verdana", u"Courier"};
    // The vertical face follows the menu face, not the chosen face: a Tahoma menu keeps Tahoma,
    // and any other menu face gets Arial when it is installed. A requested face that is installed
    // is used for all three fields and sets faceForMetricFonts; a missing one falls back to the
    // menu face.
    const FacesCase cases[] = {
        {"Tahoma menu keeps its face upright", all, {u"Tahoma", 0}, nullptr, nullptr, false,
         {u"Tahoma", false, u"Tahoma"}},
        {"other menu face: vertical in Arial", all, {u"Verdana", 0}, nullptr, nullptr, false,
         {u"Verdana", false, u"Arial"}},
        {"other menu face without Arial", {u"Verdana"}, {u"Verdana", 0}, nullptr, nullptr, false,
         {u"Verdana", false, u"Verdana"}},
        {"Tahoma preferred", all, {u"Verdana", 0}, nullptr, nullptr, true, {u"Tahoma", false, u"Arial"}},
        {"Tahoma preferred, non-Western menu", all, {u"Verdana", 128}, nullptr, nullptr, true,
         {u"Verdana", false, u"Arial"}},
        {"given face", all, {u"Tahoma", 0}, u"Courier", nullptr, true, {u"Courier", true, u"Courier"}},
        {"given face missing", all, {u"Tahoma", 0}, u"Nowhere", nullptr, true, {u"Tahoma", false, u"Tahoma"}},
        {"given vertical face", all, {u"Tahoma", 0}, nullptr, u"Verdana", false, {u"Tahoma", false, u"Verdana"}},
        {"given vertical face missing", all, {u"Verdana", 0}, nullptr, u"Nowhere", false,
         {u"Verdana", false, u"Verdana"}},
        {"empty names count as none", all, {u"Verdana", 0}, u"", u"", false, {u"Verdana", false, u"Arial"}},
    };
    for (const FacesCase& c : cases) {
        FakeFontPort port;
        port.installed = c.installed;
        port.menu = c.menu;
        const WtpControlFontFaces faces = WtpChooseControlFontFaces(port, c.face, c.verticalFace, c.preferTahoma);
        EXPECT_EQ(c.expected.face, faces.face) << c.name;
        EXPECT_EQ(c.expected.faceForMetricFonts, faces.faceForMetricFonts) << c.name;
        EXPECT_EQ(c.expected.verticalFace, faces.verticalFace) << c.name;
    }
}

}  // namespace
