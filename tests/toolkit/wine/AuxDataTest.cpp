// The controls' shared record under Wine's null driver with Wine's fonts
// linked into the prefix: the menu font is Tahoma, Marlett exists, Arial
// does not. The program's own resources hold cursor 9311 only; the drawing
// resource module holds all the toolkit's cursors.
#include <windows.h>

#include "framework/AfxState.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/drawing/AuxData.h"
#include "toolkit/drawing/DrawHelpers.h"
#include "toolkit/drawing/FontStructs.h"
#include "winelib/WineCheck.h"

namespace {

// Builds the string from the null-terminated face name, so bytes after the terminator in the
// 32-character array play no part in comparisons.
std::u16string Face(const LOGFONTW& font) { return reinterpret_cast<const char16_t*>(font.lfFaceName); }

// Reads back the LOGFONTW a CFont was created from; if GetLogFont fails the CHECK records it and
// the zeroed structure is returned, so later face checks compare against an empty name.
LOGFONTW Logical(const CFont& font) {
    LOGFONTW logical{};
    CHECK(font.GetLogFont(&logical));
    return logical;
}

// Makes module the resource module for one test.
class ResourceModule {
public:
    // Saves the current resource handle before switching so the destructor can put it back; nested
    // guards restore in reverse order.
    explicit ResourceModule(HMODULE module) : m_previous(AfxGetResourceHandle()) { AfxSetResourceHandle(module); }
    ~ResourceModule() { AfxSetResourceHandle(m_previous); }
    // Copying is deleted so the saved handle is restored exactly once.
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

private:
    HINSTANCE m_previous;
};

WINE_TEST(NonClientMetricsInTheShortLayout) {
    CWtpNonClientMetrics metrics;
    // 500 bytes is NONCLIENTMETRICSW without its trailing iPaddedBorderWidth field, four bytes
    // short of the full 504.
    CHECK_EQ(500u, static_cast<unsigned>(metrics.cbSize));
    CHECK_EQ(std::u16string(u"Tahoma"), Face(metrics.lfMenuFont));
    CWtpLogFont empty;
    // A default-constructed CWtpLogFont must be zero in every byte of the LOGFONTW it derives
    // from.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(static_cast<LOGFONTW*>(&empty));
    for (size_t i = 0; i < sizeof(LOGFONTW); ++i)
        CHECK_EQ(0, static_cast<int>(bytes[i]));
}

WINE_TEST(FacesOfThePrefix) {
    // The lowercase name passing shows the lookup does not depend on letter case.
    CHECK(CWtpDrawHelpers::FontExists(L"tahoma"));
    CHECK(CWtpDrawHelpers::FontExists(L"Marlett"));
    CHECK(!CWtpDrawHelpers::FontExists(L"Arial"));
    // Without Arial the stock GUI font's face is the default.
    LOGFONTW gui{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
    // Both argument values must give the same face while Arial is missing.
    CHECK(CWtpDrawHelpers::GetDefaultFontName(FALSE) == CString(reinterpret_cast<const char16_t*>(gui.lfFaceName)));
    CHECK(CWtpDrawHelpers::GetDefaultFontName(TRUE) == CString(reinterpret_cast<const char16_t*>(gui.lfFaceName)));
}

WINE_TEST(TenFontsFromTheSystemFonts) {
    // A default-constructed record already holds fonts built from the system metrics, with no
    // BuildFonts call.
    CWtAuxData data;
    const CWtpNonClientMetrics metrics;
    LOGFONTW iconTitle{};
    ::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof iconTitle, &iconTitle, 0);

    const LOGFONTW normal = Logical(data.font);
    CHECK_EQ(std::u16string(u"Tahoma"), Face(normal));
    // The normal font copies the menu font's height and weight; the bold and underline variants
    // each differ from it in one field.
    CHECK_EQ(static_cast<int>(metrics.lfMenuFont.lfHeight), static_cast<int>(normal.lfHeight));
    CHECK_EQ(static_cast<int>(metrics.lfMenuFont.lfWeight), static_cast<int>(normal.lfWeight));
    CHECK_EQ(700, static_cast<int>(Logical(data.fontBold).lfWeight));
    CHECK_EQ(1, static_cast<int>(Logical(data.fontULine).lfUnderline));
    CHECK_EQ(0, static_cast<int>(Logical(data.fontBold).lfUnderline));

    // The menu face is Tahoma, so the vertical fonts keep it.
    for (const CFont* vertical : {&data.fontVert, &data.fontVertBold}) {
        const LOGFONTW font = Logical(*vertical);
        // Escapement and orientation are in tenths of a degree: 2700 is 270 degrees and 900 is 90
        // degrees.
        CHECK_EQ(2700, static_cast<int>(font.lfEscapement));
        CHECK_EQ(900, static_cast<int>(font.lfOrientation));
        CHECK_EQ(std::u16string(u"Tahoma"), Face(font));
    }
    CHECK_EQ(700, static_cast<int>(Logical(data.fontVertBold).lfWeight));

    CHECK_EQ(Face(iconTitle), Face(Logical(data.fontIconTitle)));
    CHECK_EQ(700, static_cast<int>(Logical(data.fontIconTitleBold).lfWeight));
    CHECK_EQ(Face(metrics.lfStatusFont), Face(Logical(data.fontStatus)));
    CHECK_EQ(Face(metrics.lfSmCaptionFont), Face(Logical(data.fontSmCaption)));

    const LOGFONTW marlett = Logical(data.fontMarlett);
    CHECK_EQ(std::u16string(u"Marlett"), Face(marlett));
    // Marlett takes its height from the icon-title font, not the menu font, with weight 0
    // (FW_DONTCARE) and DEFAULT_CHARSET.
    CHECK_EQ(static_cast<int>(iconTitle.lfHeight), static_cast<int>(marlett.lfHeight));
    CHECK_EQ(DEFAULT_CHARSET, static_cast<int>(marlett.lfCharSet));
    CHECK_EQ(0, static_cast<int>(marlett.lfWeight));

    // After FreeFonts no CFont has a GDI object attached, which the null safe handles show.
    data.FreeFonts();
    CHECK(data.font.GetSafeHandle() == nullptr);
    CHECK(data.fontMarlett.GetSafeHandle() == nullptr);
}

WINE_TEST(GivenFacesReplaceTheSystemFaces) {
    CWtAuxData data;
    // The first face replaces the system face of the horizontal fonts, the status font included;
    // the second face goes to the vertical fonts.
    CHECK(data.BuildFonts(L"Courier", L"Marlett"));
    CHECK_EQ(std::u16string(u"Courier"), Face(Logical(data.font)));
    CHECK_EQ(std::u16string(u"Courier"), Face(Logical(data.fontStatus)));
    CHECK_EQ(std::u16string(u"Marlett"), Face(Logical(data.fontVert)));
    // A face that is not installed changes nothing.
    CHECK(data.BuildFonts(L"No Such Face", nullptr));
    CHECK_EQ(std::u16string(u"Tahoma"), Face(Logical(data.font)));
}

WINE_TEST(MakeFontReplacesOnlyTheGivenFields) {
    LOGFONTW model{};
    model.lfHeight = -12;
    model.lfWeight = 400;
    model.lfUnderline = 1;
    lstrcpyW(model.lfFaceName, L"Tahoma");
    CFont font;
    // With no extra arguments the model is copied as it is, so weight 400 and underline 1 survive.
    CHECK(CWtAuxData::MakeFont(model, font));
    const LOGFONTW same = Logical(font);
    CHECK_EQ(400, static_cast<int>(same.lfWeight));
    CHECK_EQ(1, static_cast<int>(same.lfUnderline));
    // The extra arguments are weight, underline, orientation and escapement in that order; fields
    // not passed, here height -12, come from the model, and the call on the already-created CFont
    // replaces its font.
    CHECK(CWtAuxData::MakeFont(model, font, 700, 0, 900, 2700));
    const LOGFONTW changed = Logical(font);
    CHECK_EQ(700, static_cast<int>(changed.lfWeight));
    CHECK_EQ(0, static_cast<int>(changed.lfUnderline));
    CHECK_EQ(900, static_cast<int>(changed.lfOrientation));
    CHECK_EQ(2700, static_cast<int>(changed.lfEscapement));
    CHECK_EQ(-12, static_cast<int>(changed.lfHeight));
}

WINE_TEST(CursorsStopAtTheFirstMissingOne) {
    // The program's own module: 9311 but no 9308.
    ResourceModule program(::GetModuleHandleW(nullptr));
    CWtAuxData data;
    // LoadCursors returns false at the first cursor it cannot load and leaves every later handle
    // null: 9311 loads first, 9308 is missing, so even the system hand and move cursors are never
    // reached.
    CHECK(!data.LoadCursors());
    CHECK(data.hcur9311 != nullptr);
    CHECK(data.hcur9308 == nullptr);
    CHECK(data.hcur9309 == nullptr);
    CHECK(data.hcurHand == nullptr);
    CHECK(data.hcur9970 == nullptr);
    CHECK(data.hcur9971 == nullptr);
    CHECK(data.hcurMove == nullptr);
}

WINE_TEST(CursorsFromTheResourceModuleAndTheSystem) {
    const HMODULE module = ::LoadLibraryW(L"toolkit_drawing_resources.dll");
    CHECK(module != nullptr);
    {
        ResourceModule drawing(module);
        CWtAuxData data;
        // With the drawing module every cursor resolves, so the call reports success.
        CHECK(data.LoadCursors());
        for (HCURSOR cursor : {data.hcur9308, data.hcur9309, data.hcur9311, data.hcurHand, data.hcur9970,
                               data.hcur9971, data.hcurMove})
            CHECK(cursor != nullptr);
        // LoadCursorW with a null instance returns the shared system cursor, so equal handles show
        // the hand and move cursors come from the system, not the module.
        CHECK(data.hcurHand == ::LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_HAND)));
        CHECK(data.hcurMove == ::LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_SIZEALL)));
    }
    ::FreeLibrary(module);
}

WINE_TEST(ColoursMetricsAndVersion) {
    CWtAuxData* data = CWtAuxData::Instance();
    const CWtpColorManager* palette = CWtpColorManager::Instance();
    // The record copies the colour manager's palette: 15 is COLOR_BTNFACE, 19
    // COLOR_INACTIVECAPTIONTEXT, and palette 30 to 49 fill clrToolkit[0] to clrToolkit[19].
    CHECK_EQ(static_cast<unsigned>(palette->GetColor(15)), static_cast<unsigned>(data->clrBtnFace));
    CHECK_EQ(static_cast<unsigned>(palette->GetColor(19)), static_cast<unsigned>(data->clrInActiveCaptionText));
    CHECK_EQ(static_cast<unsigned>(palette->GetColor(30)), static_cast<unsigned>(data->clrToolkit[0]));
    CHECK_EQ(static_cast<unsigned>(palette->GetColor(49)), static_cast<unsigned>(data->clrToolkit[19]));
    CHECK_EQ(::GetSystemMetrics(SM_CXSMICON), data->cxSmIcon);
    CHECK_EQ(18, data->cxSize);
    // The menu item height follows SM_CYMENU, while cxSize is 18 whatever the metrics.
    CHECK_EQ(::GetSystemMetrics(SM_CYMENU), data->cyMenuItem);
    // Windows 7 under Wine: none of the five older systems.
    CHECK(!data->bWin95 && !data->bWin98 && !data->bWinNT4 && !data->bWin2K && !data->bWinXP);
    // The common controls version must have been read; the all-ones value is ruled out.
    CHECK(data->nComCtlVersion != static_cast<DWORD>(-1));
    // Instance keeps returning the same object.
    CHECK(CWtAuxData::Instance() == data);
}

}  // namespace
