/*
 * Maps the names a skin INI uses for classes, parts, states, properties and enumeration values to
 * numbers by scanning fixed name tables, and packs those numbers into one schema key. Every lookup
 * is a linear scan comparing each character through FoldUpper, and the first matching entry wins.
 * Class, part and state codes count from 1 so that 0 means unknown, property codes start at their
 * run's first code, and enumeration values count from 0 with -1 for unknown. Part, state and
 * enumeration lists are found by a key name rather than by number, so several classes or parts can
 * share one list.
 */
#include "toolkit/skin/SkinNames.h"

#include <initializer_list>

#include "framework/CString.h"

namespace {

using NameList = std::initializer_list<const char16_t*>;

bool SameName(const char16_t* a, const char16_t* b)
{
    for (; *a && *b; ++a, ++b) {
        // Each character is folded on its own, so "Button" matches "BUTTON".
        if (FoldUpper(*a) != FoldUpper(*b))
            return false;
    }
    // Both strings must end together, so a prefix does not match: "UP" against "UPHORZ" leaves 'H'
    // unmatched and returns false.
    return *a == *b;
}

// The position (from 0) of name in names, -1 when absent.
int PositionIn(NameList names, const char16_t* name)
{
    int position = 0;
    for (const char16_t* candidate : names) {
        // The first equal name wins, so a list holding a name twice only ever reports the earlier
        // position.
        if (SameName(candidate, name))
            return position;
        ++position;
    }
    return -1;
}

// Codes number the names from 1; 0 is "none".
int CodeIn(NameList names, const char16_t* name)
{
    // An absent name gives -1 + 1 = 0 and the first name gives 1: "GLOBALS" is class 1 and
    // "WINDOW" is class 6, as the header's enum expects.
    return PositionIn(names, name) + 1;
}

// Order fixes each class code, so inserting a name here renumbers every class after it. The header
// relies on GLOBALS = 1, DOCUMENTATION = 2 and WINDOW = 6.
const NameList kClasses = {u"GLOBALS", u"DOCUMENTATION", u"SYSMETRICS", u"LISTBOX", u"DIALOG", u"WINDOW",
    u"BUTTON", u"REBAR", u"TOOLBAR", u"STATUS", u"MENU", u"LISTVIEW", u"HEADER", u"PROGRESS", u"TAB",
    u"TRACKBAR", u"TOOLTIP", u"TREEVIEW", u"SPIN", u"PAGE", u"SCROLLBAR", u"EDIT", u"COMBOBOX", u"CLOCK",
    u"TRAYNOTIFY", u"TASKBAR", u"TASKBAND", u"STARTPANEL", u"EXPLORERBAR", u"MENUBAND"};

// A list of names reached through any one of several key names, which lets classes or parts share
// one list.
struct NamedList {
    NameList keys;
    // A name's position in this list gives its code: from 1 for parts and states, from 0 for
    // enumeration values.
    NameList names;
};

// Shared by SPIN and PAGE, so both classes give UP code 1 and DOWNHORZ code 4.
const NameList kSpinParts = {u"UP", u"DOWN", u"UPHORZ", u"DOWNHORZ"};

// Parts per class, by class code (classes without parts have none).
const NamedList kParts[] = {
    {{u"WINDOW"},
        {u"CAPTION", u"SMALLCAPTION", u"MINCAPTION", u"SMALLMINCAPTION", u"MAXCAPTION", u"SMALLMAXCAPTION",
            u"FRAMELEFT", u"FRAMERIGHT", u"FRAMEBOTTOM", u"SMALLFRAMELEFT", u"SMALLFRAMERIGHT", u"SMALLFRAMEBOTTOM",
            u"SYSBUTTON", u"MDISYSBUTTON", u"MINBUTTON", u"MDIMINBUTTON", u"MAXBUTTON", u"CLOSEBUTTON",
            u"SMALLCLOSEBUTTON", u"MDICLOSEBUTTON", u"RESTOREBUTTON", u"MDIRESTOREBUTTON", u"HELPBUTTON",
            u"MDIHELPBUTTON", u"HORZSCROLL", u"HORZTHUMB", u"VERTSCROLL", u"VERTTHUMB", u"DIALOG",
            u"CAPTIONSIZINGTEMPLATE", u"SMALLCAPTIONSIZINGTEMPLATE", u"FRAMELEFTSIZINGTEMPLATE",
            u"SMALLFRAMELEFTSIZINGTEMPLATE", u"FRAMERIGHTSIZINGTEMPLATE", u"SMALLFRAMERIGHTSIZINGTEMPLATE",
            u"FRAMEBOTTOMSIZINGTEMPLATE", u"SMALLFRAMEBOTTOMSIZINGTEMPLATE"}},
    {{u"BUTTON"}, {u"PUSHBUTTON", u"RADIOBUTTON", u"CHECKBOX", u"GROUPBOX", u"USERBUTTON"}},
    {{u"REBAR"}, {u"GRIPPER", u"GRIPPERVERT", u"BAND", u"CHEVRON", u"CHEVRONVERT"}},
    {{u"TOOLBAR"},
        {u"BUTTON", u"DROPDOWNBUTTON", u"SPLITBUTTON", u"SPLITBUTTONDROPDOWN", u"SEPARATOR", u"SEPARATORVERT"}},
    {{u"STATUS"}, {u"PANE", u"GRIPPERPANE", u"GRIPPER"}},
    {{u"MENU"}, {u"MENUITEM", u"MENUDROPDOWN", u"MENUBARITEM", u"MENUBARDROPDOWN", u"CHEVRON", u"SEPARATOR"}},
    {{u"LISTVIEW"}, {u"LISTITEM", u"LISTGROUP", u"LISTDETAIL", u"LISTSORTEDDETAIL", u"EMPTYTEXT"}},
    {{u"HEADER"}, {u"HEADERITEM", u"HEADERITEMLEFT", u"HEADERITEMRIGHT", u"HEADERSORTARROW"}},
    {{u"PROGRESS"}, {u"BAR", u"BARVERT", u"CHUNK", u"CHUNKVERT"}},
    {{u"TAB"},
        {u"TABITEM", u"TABITEMLEFTEDGE", u"TABITEMRIGHTEDGE", u"TABITEMBOTHEDGE", u"TOPTABITEM",
            u"TOPTABITEMLEFTEDGE", u"TOPTABITEMRIGHTEDGE", u"TOPTABITEMBOTHEDGE", u"PANE", u"BODY"}},
    {{u"TRACKBAR"},
        {u"TRACK", u"TRACKVERT", u"THUMB", u"THUMBBOTTOM", u"THUMBTOP", u"THUMBVERT", u"THUMBLEFT", u"THUMBRIGHT",
            u"TICS", u"TICSVERT"}},
    {{u"TOOLTIP"}, {u"STANDARD", u"STANDARDTITLE", u"BALLOON", u"BALLOONTITLE", u"CLOSE"}},
    {{u"TREEVIEW"}, {u"TREEITEM", u"GLYPH", u"BRANCH"}},
    {{u"SPIN", u"PAGE"}, kSpinParts},
    {{u"SCROLLBAR"},
        {u"ARROWBTN", u"THUMBBTNHORZ", u"THUMBBTNVERT", u"LOWERTRACKHORZ", u"UPPERTRACKHORZ", u"LOWERTRACKVERT",
            u"UPPERTRACKVERT", u"GRIPPERHORZ", u"GRIPPERVERT", u"SIZEBOX"}},
    {{u"EDIT"}, {u"EDITTEXT", u"CARET"}},
    {{u"COMBOBOX"}, {u"DROPDOWNBUTTON"}},
    {{u"CLOCK"}, {u"TIME"}},
    {{u"TRAYNOTIFY"}, {u"BACKGROUND", u"ANIMBACKGROUND"}},
    {{u"TASKBAR"},
        {u"BACKGROUNDBOTTOM", u"BACKGROUNDRIGHT", u"BACKGROUNDTOP", u"BACKGROUNDLEFT", u"SIZINGBARBOTTOM",
            u"SIZINGBARRIGHT", u"SIZINGBARTOP", u"SIZINGBARLEFT"}},
    {{u"TASKBAND"}, {u"GROUPCOUNT", u"FLASHBUTTON", u"FLASHBUTTONGROUPMENU"}},
    {{u"STARTPANEL"},
        {u"USERPANE", u"MOREPROGRAMS", u"MOREPROGRAMSARROW", u"PROGLIST", u"PROGLISTSEPARATOR", u"PLACESLIST",
            u"PLACESLISTSEPARATOR", u"LOGOFF", u"LOGOFFBUTTONS", u"USERPICTURE", u"PREVIEW"}},
    {{u"EXPLORERBAR"},
        {u"HEADERBACKGROUND", u"HEADERCLOSE", u"HEADERPIN", u"IEBARMENU", u"NORMALGROUPBACKGROUND",
            u"NORMALGROUPCOLLAPSE", u"NORMALGROUPEXPAND", u"NORMALGROUPHEAD", u"SPECIALGROUPBACKGROUND",
            u"SPECIALGROUPCOLLAPSE", u"SPECIALGROUPEXPAND", u"SPECIALGROUPHEAD"}},
    {{u"MENUBAND"}, {u"NEWAPPBUTTON", u"SEPERATOR"}},
};

// State lists written once and reused by several groups below. A state's position in its list,
// counted from 1, is its state code.
const NameList kFourStates = {u"NORMAL", u"HOT", u"PUSHED", u"DISABLED"};
// The checked half follows the unchecked half, so CHECKEDHOT is code 6.
const NameList kRadioStates = {u"UNCHECKEDNORMAL", u"UNCHECKEDHOT", u"UNCHECKEDPRESSED", u"UNCHECKEDDISABLED",
    u"CHECKEDNORMAL", u"CHECKEDHOT", u"CHECKEDPRESSED", u"CHECKEDDISABLED"};
const NameList kPressableStates = {u"NORMAL", u"HOT", u"PRESSED"};
// TOOLBAR and MENUBAND are keyed by class name, so a section of those classes without a part takes
// these states, where CHECKED is code 5.
const NameList kToolbarStates = {u"NORMAL", u"HOT", u"PRESSED", u"DISABLED", u"CHECKED", u"HOTCHECKED"};
// Used for LISTITEM and TREEITEM; the last entry, SELECTEDNOTFOCUS, is code 5.
const NameList kItemStates = {u"NORMAL", u"HOT", u"SELECTED", u"DISABLED", u"SELECTEDNOTFOCUS"};
// Tab items give FOCUSED code 5, while kThumbStates puts FOCUSED at 4 and DISABLED at 5, so one
// state name can carry different codes in different groups.
const NameList kTabStates = {u"NORMAL", u"HOT", u"SELECTED", u"DISABLED", u"FOCUSED"};
const NameList kThumbStates = {u"NORMAL", u"HOT", u"PRESSED", u"FOCUSED", u"DISABLED"};
const NameList kPressedStates = {u"NORMAL", u"HOT", u"PRESSED", u"DISABLED"};

// State groups, keyed by part or class name.
const NamedList kStates[] = {
    {{u"CAPTION", u"MAXCAPTION", u"MINCAPTION"}, {u"ACTIVE", u"INACTIVE", u"DISABLED"}},
    {{u"HORZSCROLL", u"HORZTHUMB", u"VERTSCROLL", u"VERTTHUMB", u"SYSBUTTON", u"MINBUTTON", u"MAXBUTTON",
         u"RESTOREBUTTON", u"HELPBUTTON", u"CLOSEBUTTON"},
        kFourStates},
    {{u"PUSHBUTTON"}, {u"NORMAL", u"HOT", u"PRESSED", u"DISABLED", u"DEFAULTED"}},
    {{u"RADIOBUTTON"}, kRadioStates},
    {{u"CHECKBOX"},
        {u"UNCHECKEDNORMAL", u"UNCHECKEDHOT", u"UNCHECKEDPRESSED", u"UNCHECKEDDISABLED", u"CHECKEDNORMAL",
            u"CHECKEDHOT", u"CHECKEDPRESSED", u"CHECKEDDISABLED", u"MIXEDNORMAL", u"MIXEDHOT", u"MIXEDPRESSED",
            u"MIXEDDISABLED"}},
    {{u"GROUPBOX"}, {u"NORMAL", u"DISABLED"}},
    {{u"CHEVRON"}, kPressableStates},
    {{u"TOOLBAR", u"MENUBAND"}, kToolbarStates},
    {{u"MENU"}, {u"NORMAL", u"SELECTED", u"DEMOTED"}},
    {{u"LISTITEM", u"TREEITEM"}, kItemStates},
    {{u"HEADERITEM", u"HEADERITEMLEFT", u"HEADERITEMRIGHT"}, kPressableStates},
    {{u"HEADERSORTARROW"}, {u"SORTEDUP", u"SORTEDDOWN"}},
    {{u"TABITEM", u"TABITEMLEFTEDGE", u"TABITEMRIGHTEDGE", u"TOPTABITEM", u"TOPTABITEMLEFTEDGE",
         u"TOPTABITEMRIGHTEDGE"},
        kTabStates},
    {{u"TRACKBAR", u"TRACK", u"TRACKVERT", u"TICS", u"TICSVERT", u"CLOCK"}, {u"NORMAL"}},
    {{u"THUMB", u"THUMBBOTTOM", u"THUMBTOP", u"THUMBVERT", u"THUMBLEFT", u"THUMBRIGHT"}, kThumbStates},
    {{u"CLOSE"}, kPressableStates},
    {{u"STANDARD", u"BALLOON"}, {u"NORMAL", u"LINK"}},
    {{u"GLYPH"}, {u"CLOSED", u"OPENED"}},
    {{u"UP", u"DOWN", u"UPHORZ", u"DOWNHORZ"}, kPressedStates},
    {{u"ARROWBTN"},
        {u"UPNORMAL", u"UPHOT", u"UPPRESSED", u"UPDISABLED", u"DOWNNORMAL", u"DOWNHOT", u"DOWNPRESSED",
            u"DOWNDISABLED", u"LEFTNORMAL", u"LEFTHOT", u"LEFTPRESSED", u"LEFTDISABLED", u"RIGHTNORMAL",
            u"RIGHTHOT", u"RIGHTPRESSED", u"RIGHTDISABLED"}},
    {{u"SCROLLBAR"}, {u"NORMAL", u"HOT", u"PRESSED", u"DISABLED", u"ACTIVE"}},
    {{u"SIZEBOX"}, {u"RIGHTALIGN", u"LEFTALIGN"}},
    {{u"EDITTEXT"}, {u"NORMAL", u"HOT", u"SELECTED", u"DISABLED", u"FOCUSED", u"READONLY", u"ASSIST"}},
    {{u"COMBOBOX"}, kPressedStates},
    {{u"MOREPROGRAMSARROW", u"LOGOFFBUTTONS", u"HEADERCLOSE", u"IEBARMENU", u"NORMALGROUPCOLLAPSE",
         u"NORMALGROUPEXPAND", u"SPECIALGROUPCOLLAPSE", u"SPECIALGROUPEXPAND"},
        kPressableStates},
    {{u"HEADERPIN"}, {u"NORMAL", u"HOT", u"PRESSED", u"SELECTEDNORMAL", u"SELECTEDHOT", u"SELECTEDPRESSED"}},
};

// Properties in runs of consecutive codes of one type.
struct PropertyRun {
    // The code of names[0], with each later name adding its position. Every run ends below the
    // next run's first code and every code stays below kWtpSkinMaxProperty, so codes never
    // collide.
    int firstCode;
    // The value type of every name in the run, which WtpSkinPropertyCode hands back with the code.
    WtpSkinPropertyType type;
    NameList names;
};

// ALPHALEVEL is the second name of the run starting at 2401, so its code is 2401 + 1 = 2402, the
// header's WtpSkinPropAlphaLevel. MENUBAR, the 31st name of the 1601 run, gets 1631.
const PropertyRun kProperties[] = {
    {201, WtpSkinTypeString, {u"STRING"}},
    {202, WtpSkinTypeInt, {u"INT"}},
    {203, WtpSkinTypeBool, {u"BOOL"}},
    {204, WtpSkinTypeColor, {u"COLOR"}},
    {205, WtpSkinTypeRect, {u"MARGINS"}},
    {206, WtpSkinTypeString, {u"FILENAME"}},
    {207, WtpSkinTypeInt, {u"SIZE"}},
    {208, WtpSkinTypePosition, {u"POSITION"}},
    {209, WtpSkinTypeRect, {u"RECT"}},
    {210, WtpSkinTypeFont, {u"FONT"}},
    {211, WtpSkinTypeIntList, {u"INTLIST"}},
    {401, WtpSkinTypeString, {u"COLORSCHEMES", u"SIZES"}},
    {403, WtpSkinTypeInt, {u"CHARSET"}},
    {601, WtpSkinTypeString,
        {u"DISPLAYNAME", u"TOOLTIP", u"COMPANY", u"AUTHOR", u"COPYRIGHT", u"URL", u"VERSION", u"DESCRIPTION"}},
    {801, WtpSkinTypeFont,
        {u"CAPTIONFONT", u"SMALLCAPTIONFONT", u"MENUFONT", u"STATUSFONT", u"MSGBOXFONT", u"ICONTITLEFONT"}},
    {1001, WtpSkinTypeBool, {u"FLATMENUS"}},
    {1201, WtpSkinTypeInt,
        {u"SIZINGBORDERWIDTH", u"SCROLLBARWIDTH", u"SCROLLBARHEIGHT", u"CAPTIONBARWIDTH", u"CAPTIONBARHEIGHT",
            u"SMCAPTIONBARWIDTH", u"SMCAPTIONBARHEIGHT", u"MENUBARWIDTH", u"MENUBARHEIGHT"}},
    {1301, WtpSkinTypeInt, {u"MINCOLORDEPTH"}},
    {1401, WtpSkinTypeString, {u"CSSNAME", u"XMLNAME"}},
    {1601, WtpSkinTypeColor,
        {u"SCROLLBAR", u"BACKGROUND", u"ACTIVECAPTION", u"INACTIVECAPTION", u"MENU", u"WINDOW", u"WINDOWFRAME",
            u"MENUTEXT", u"WINDOWTEXT", u"CAPTIONTEXT", u"ACTIVEBORDER", u"INACTIVEBORDER", u"APPWORKSPACE",
            u"HIGHLIGHT", u"HIGHLIGHTTEXT", u"BTNFACE", u"BTNSHADOW", u"GRAYTEXT", u"BTNTEXT",
            u"INACTIVECAPTIONTEXT", u"BTNHIGHLIGHT", u"DKSHADOW3D", u"LIGHT3D", u"INFOTEXT", u"INFOBK",
            u"BUTTONALTERNATEFACE", u"HOTTRACKING", u"GRADIENTACTIVECAPTION", u"GRADIENTINACTIVECAPTION",
            u"MENUHILIGHT", u"MENUBAR"}},
    {1801, WtpSkinTypeInt,
        {u"FROMHUE1", u"FROMHUE2", u"FROMHUE3", u"FROMHUE4", u"FROMHUE5", u"TOHUE1", u"TOHUE2", u"TOHUE3",
            u"TOHUE4", u"TOHUE5"}},
    {2001, WtpSkinTypeColor,
        {u"FROMCOLOR1", u"FROMCOLOR2", u"FROMCOLOR3", u"FROMCOLOR4", u"FROMCOLOR5", u"TOCOLOR1", u"TOCOLOR2",
            u"TOCOLOR3", u"TOCOLOR4", u"TOCOLOR5"}},
    {2201, WtpSkinTypeBool,
        {u"TRANSPARENT", u"AUTOSIZE", u"BORDERONLY", u"COMPOSITED", u"BGFILL", u"GLYPHTRANSPARENT", u"GLYPHONLY",
            u"ALWAYSSHOWSIZINGBAR", u"MIRRORIMAGE", u"UNIFORMSIZING", u"INTEGRALSIZING", u"SOURCEGROW",
            u"SOURCESHRINK"}},
    {2401, WtpSkinTypeInt,
        {u"IMAGECOUNT", u"ALPHALEVEL", u"BORDERSIZE", u"ROUNDCORNERWIDTH", u"ROUNDCORNERHEIGHT", u"GRADIENTRATIO1",
            u"GRADIENTRATIO2", u"GRADIENTRATIO3", u"GRADIENTRATIO4", u"GRADIENTRATIO5", u"PROGRESSCHUNKSIZE",
            u"PROGRESSSPACESIZE", u"SATURATION", u"TEXTBORDERSIZE", u"ALPHATHRESHOLD", u"WIDTH", u"HEIGHT",
            u"GLYPHINDEX", u"TRUESIZESTRETCHMARK", u"MINDPI1", u"MINDPI2", u"MINDPI3", u"MINDPI4", u"MINDPI5"}},
    {2601, WtpSkinTypeFont, {u"GLYPHFONT"}},
    {3001, WtpSkinTypeString,
        {u"IMAGEFILE", u"IMAGEFILE1", u"IMAGEFILE2", u"IMAGEFILE3", u"IMAGEFILE4", u"IMAGEFILE5",
            u"STOCKIMAGEFILE", u"GLYPHIMAGEFILE"}},
    {3201, WtpSkinTypeString, {u"TEXT"}},
    {3401, WtpSkinTypePosition,
        {u"OFFSET", u"TEXTSHADOWOFFSET", u"MINSIZE", u"MINSIZE1", u"MINSIZE2", u"MINSIZE3", u"MINSIZE4",
            u"MINSIZE5", u"NORMALSIZE"}},
    {3601, WtpSkinTypeRect, {u"SIZINGMARGINS", u"CONTENTMARGINS", u"CAPTIONMARGINS"}},
    {3801, WtpSkinTypeColor,
        {u"BORDERCOLOR", u"FILLCOLOR", u"TEXTCOLOR", u"EDGELIGHTCOLOR", u"EDGEHIGHLIGHTCOLOR", u"EDGESHADOWCOLOR",
            u"EDGEDKSHADOWCOLOR", u"EDGEFILLCOLOR", u"TRANSPARENTCOLOR", u"GRADIENTCOLOR1", u"GRADIENTCOLOR2",
            u"GRADIENTCOLOR3", u"GRADIENTCOLOR4", u"GRADIENTCOLOR5", u"SHADOWCOLOR", u"GLOWCOLOR",
            u"TEXTBORDERCOLOR", u"TEXTSHADOWCOLOR", u"GLYPHTEXTCOLOR", u"GLYPHTRANSPARENTCOLOR", u"FILLCOLORHINT",
            u"BORDERCOLORHINT", u"ACCENTCOLORHINT"}},
    {4001, WtpSkinTypeEnum,
        {u"BGTYPE", u"BORDERTYPE", u"FILLTYPE", u"SIZINGTYPE", u"HALIGN", u"CONTENTALIGNMENT", u"VALIGN",
            u"OFFSETTYPE", u"ICONEFFECT", u"TEXTSHADOWTYPE", u"IMAGELAYOUT", u"GLYPHTYPE", u"IMAGESELECTTYPE",
            u"GLYPHFONTSIZINGTYPE", u"TRUESIZESCALINGTYPE"}},
    {5001, WtpSkinTypeBool, {u"USERPICTURE"}},
    {5002, WtpSkinTypeRect, {u"DEFAULTPANESIZE"}},
    {5003, WtpSkinTypeColor, {u"BLENDCOLOR"}},
};

// Value lists reused by several enumerations. A value's code is its position from 0, so NONE is 0
// and DPI is 2.
const NameList kSizingValues = {u"NONE", u"SIZE", u"DPI"};
// HALIGN and CONTENTALIGNMENT share this list, so CENTER is 1 for both.
const NameList kAlignValues = {u"LEFT", u"CENTER", u"RIGHT"};
const NameList kShadowValues = {u"NONE", u"SINGLE", u"CONTINUOUS"};

// Enumerations, keyed by property name.
const NamedList kEnums[] = {
    {{u"BGTYPE"}, {u"IMAGEFILE", u"BORDERFILL", u"NONE"}},
    {{u"IMAGELAYOUT"}, {u"VERTICAL", u"HORIZONTAL"}},
    {{u"BORDERTYPE"}, {u"RECT", u"ROUNDRECT", u"ELLIPSE"}},
    {{u"FILLTYPE"}, {u"SOLID", u"VERTGRADIENT", u"HORZGRADIENT", u"RADIALGRADIENT", u"TILEIMAGE"}},
    {{u"SIZINGTYPE"}, {u"TRUESIZE", u"STRETCH", u"TILE"}},
    {{u"HALIGN", u"CONTENTALIGNMENT"}, kAlignValues},
    {{u"VALIGN"}, {u"TOP", u"CENTER", u"BOTTOM"}},
    {{u"OFFSETTYPE"},
        {u"TOPLEFT", u"TOPRIGHT", u"TOPMIDDLE", u"BOTTOMLEFT", u"BOTTOMRIGHT", u"BOTTOMMIDDLE", u"MIDDLELEFT",
            u"MIDDLERIGHT", u"LEFTOFCAPTION", u"RIGHTOFCAPTION", u"LEFTOFLASTBUTTON", u"RIGHTOFLASTBUTTON",
            u"ABOVELASTBUTTON", u"BELOWLASTBUTTON"}},
    {{u"ICONEFFECT"}, {u"NONE", u"GLOW", u"SHADOW", u"PULSE", u"ALPHA"}},
    {{u"TEXTSHADOWTYPE"}, kShadowValues},
    {{u"GLYPHTYPE"}, {u"NONE", u"IMAGEGLYPH", u"FONTGLYPH"}},
    {{u"IMAGESELECTTYPE", u"TRUESIZESCALINGTYPE", u"GLYPHFONTSIZINGTYPE"}, kSizingValues},
};

// Checks each group's keys in table order and returns the first group naming key, so a key listed
// in two groups only reaches the earlier one. Returns null when no group has the key.
template <size_t N>
const NamedList* FindGroup(const NamedList (&groups)[N], const char16_t* key)
{
    for (const NamedList& group : groups) {
        if (PositionIn(group.keys, key) >= 0)
            return &group;
    }
    return nullptr;
}

} // namespace

int WtpSkinClassCode(const char16_t* name)
{
    // A null name is treated like an unknown one and yields 0.
    return name ? CodeIn(kClasses, name) : 0;
}

int WtpSkinPartCode(const char16_t* className, const char16_t* partName)
{
    if (!className || !partName)
        return 0;
    // Parts are found by class name, so SPIN and PAGE share one entry, and a class with no entry,
    // such as GLOBALS, gives 0 for any part. For example, ("button", "CheckBox") gives 3.
    const NamedList* parts = FindGroup(kParts, className);
    return parts ? CodeIn(parts->names, partName) : 0;
}

int WtpSkinStateCode(const char16_t* keyName, const char16_t* stateName)
{
    // Null names give 0, the same as an unknown key or state.
    if (!keyName || !stateName)
        return 0;
    // The key may be a part name or a class name, and both kinds live in kStates. "CAPTION" with
    // "INACTIVE" gives 2, and "ARROWBTN" with "DOWNHOT" gives 6.
    const NamedList* states = FindGroup(kStates, keyName);
    return states ? CodeIn(states->names, stateName) : 0;
}

int WtpSkinPropertyCode(const char16_t* name, WtpSkinPropertyType& type)
{
    // The type is reset first, so an unknown or null name always leaves WtpSkinTypeNone alongside
    // code 0.
    type = WtpSkinTypeNone;
    if (!name)
        return 0;
    // Runs are tried in table order, so a name appearing in two runs would take the earlier run's
    // code and type.
    for (const PropertyRun& run : kProperties) {
        if (int position = PositionIn(run.names, name); position >= 0) {
            type = run.type;
            return run.firstCode + position;
        }
    }
    return 0;
}

int WtpSkinEnumCode(const char16_t* propertyName, const char16_t* valueName)
{
    // Null input gives -1, the same as not found, since 0 is a real enumeration value here.
    if (!propertyName || !valueName)
        return -1;
    const NamedList* values = FindGroup(kEnums, propertyName);
    // Unlike the other codes this one counts from 0: "HALIGN" with "LEFT" gives 0 and with
    // "CENTER" gives 1, while an unknown value gives -1.
    return values ? PositionIn(values->names, valueName) : -1;
}

uint32_t WtpSkinSchemaCode(int classCode, int part, int state, int property)
{
    // Each field is multiplied past the width of the fields below it: state and part take 6 bits
    // each, class 6 and property 14, together 32. The casts keep all of this in unsigned
    // arithmetic.
    uint32_t key = static_cast<uint32_t>(state) * 64u + static_cast<uint32_t>(part);
    key = key * 64u + static_cast<uint32_t>(classCode);
    // For example, class 7 (BUTTON), part 1, state 2 and property 3801 give ((2 * 64 + 1) * 64 +
    // 7) * 16384 + 3801 = 8263 * 16384 + 3801 = 135384793.
    return key * 16384u + static_cast<uint32_t>(property);
}
