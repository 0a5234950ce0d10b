// The skin reader under Wine's null driver: the colour-coded builder skin as
// a folder written here and as the module the build made from the same
// builder, read through the Win32 system: lines, properties, class getters
// and images in every format, with the image cache.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/SkinBuilder.h"
#include "support/TemporaryFolder.h"
#include "toolkit/skin/SkinManagerClass.h"
#include "toolkit/skin/SkinSystem.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

const char16_t kModule[] = u"colour_skin.dll";
// The INI both forms share. It also opens as normal.ini, so the resource look-up ignores case.
const char16_t kIni[] = u"Normal.INI";

// Bitmap resources read as packed DIBs into sections, standing in for the
// skin drawing's loader.
class PackedDibSource : public CWtpSkinBitmapSource {
public:
    // Finds a resource of type 2, the standard bitmap resource type, and takes the
    // BITMAPINFOHEADER at its start. It builds a DIB section of the same shape and copies in the
    // pixel rows that follow the header. The alpha flag is raised only for 32 bits per pixel.
    HBITMAP LoadBitmapResource(HMODULE module, LPCWSTR name, BOOL* alpha) override
    {
        const HRSRC resource = ::FindResourceW(module, name, MAKEINTRESOURCEW(2));
        if (!resource)
            return nullptr;
        const auto* data = static_cast<const uint8_t*>(::LockResource(::LoadResource(module, resource)));
        BITMAPINFOHEADER header;
        std::memcpy(&header, data, sizeof header);
        BITMAPINFO info{};
        info.bmiHeader = header;
        void* bits = nullptr;
        const HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Rows are padded to whole 32-bit words. 8 pixels at 24 bits give (192+31)/32*4 = 24
        // bytes, and 5 pixels give (120+31)/32*4 = 16 bytes, one more than the 15 the pixels need.
        const size_t stride = (header.biWidth * header.biBitCount + 31) / 32 * 4;
        std::memcpy(bits, data + header.biSize, stride * header.biHeight);
        *alpha = header.biBitCount == 32;
        return bitmap;
    }
};

// A folder skin written by the builder, named by its Windows path.
class FolderSkin {
public:
    FolderSkin()
    {
        // Writes the colour-coded skin into a fresh temporary folder and turns its Unix path into
        // a Windows one. It puts Z: in front and turns each / into \, so /tmp/x becomes Z:\tmp\x.
        tpn_test::SkinBuilder::ColourCoded().WriteFolder(m_folder.Path(), "Normal.INI");
        m_path = u"Z:";
        for (char ch : m_folder.Path())
            m_path += ch == '/' ? u'\\' : static_cast<char16_t>(ch);
    }
    CString Path() const { return CString(m_path); }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    tpn_test::TemporaryFolder m_folder;
    std::u16string m_path;
};

// Collects every line until ReadString reports the end.
std::vector<std::u16string> ReadLines(CWtpSkinManagerResourceFile& reader)
{
    std::vector<std::u16string> lines;
    CString line;
    while (reader.ReadString(line))
        lines.push_back(line.Str());
    return lines;
}

// The colour of a cell's middle pixel once the cell is copied onto a canvas.
uint32_t CellColour(const CWtpSkinImage& image, int index, int count)
{
    // GetSource gives the cell's rectangle within the strip. The cell is blitted to 0,0 of a
    // canvas its own size, so its middle pixel lies at half that width and height.
    const CRect cell = image.GetSource(index, count);
    DibCanvas canvas(cell.Width(), cell.Height());
    const HDC source = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ old = ::SelectObject(source, image.GetBitmap());
    ::BitBlt(canvas.Dc(), 0, 0, cell.Width(), cell.Height(), source, cell.left, cell.top, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
    return canvas.Pixel(cell.Width() / 2, cell.Height() / 2);
}

WINE_TEST(BothFormsReadTheSameLines)
{
    FolderSkin folder;
    CWtpSkinSystem system;
    CWtpSkinManagerResourceFile module(system);
    CHECK(module.Open(kModule, kIni));
    CWtpSkinManagerResourceFile files(system);
    CHECK(files.Open(folder.Path(), kIni));
    const std::vector<std::u16string> lines = ReadLines(module);
    // Both forms give the same 23 lines, while only the module form reports the Office2007 kind.
    CHECK_EQ(23u, lines.size());
    CHECK(lines == ReadLines(files));
    CHECK(module.GetSchemaKind() == WtpSkinSchemaKind::Office2007);
    CHECK(files.GetSchemaKind() == WtpSkinSchemaKind::Default);
}

WINE_TEST(MissingModulesAndResourcesFail)
{
    CWtpSkinSystem system;
    CWtpSkinManagerResourceFile reader(system);
    // Open fails for an INI the module lacks, for a module that cannot be found, and for a null
    // INI name.
    CHECK(!reader.Open(kModule, u"Missing.INI"));
    CHECK(!reader.Open(u"no_such_skin.dll", kIni));
    CHECK(!reader.Open(kModule, nullptr)); // no THEMES_INI
    CHECK(reader.Open(kModule, u"normal.ini"));
}

WINE_TEST(ClassGettersAnswerAsTheLookups)
{
    CWtpSkinSystem system;
    CWtpSkinManagerResourceFile reader(system);
    CHECK(reader.Open(kModule, kIni));
    // The system object serves as the screen port, so the font's dpi and charset come from the
    // live display.
    CWtpSkinManagerSchema schema(reader.GetSchemaKind(), system, nullptr);
    schema.ReadProperties(reader);
    CWtpSkinManagerClass button(schema, u"Button");
    // Values differ by part and state as the builder wrote them. Part 1 gives one text colour in
    // state 2 and another in state 1.
    CHECK_EQ(5, button.GetThemeInt(1, 2, 2401, 0));
    CHECK_EQ(0xFFu, button.GetThemeColor(1, 2, 3803, 0));
    CHECK_EQ(0x030201u, button.GetThemeColor(1, 1, 3803, 0));
    CHECK_EQ(3, button.GetThemeRect(1, 0, 3601, {}).top);
    CHECK_EQ(0, button.GetThemeEnumValue(1, 0, 4001, -1));
    CWtpSkinManagerClass window(schema, u"WINDOW");
    CHECK_EQ(5, window.GetThemePosition(1, 1, 3401, {}).y);
    CHECK_EQ(TRUE, window.GetThemeBool(1, 0, 2201, FALSE));
    CHECK(window.GetThemeString(1, 0, 3001, u"") == CString(u"CAPTION.PNG"));
    WtpSkinLogFont font;
    CHECK_EQ(kWtpSkinOk, schema.GetFontProperty(3, 0, 0, 801, font));
    CHECK(std::u16string(font.faceName) == u"TAHOMA");
    CHECK_EQ(700, font.weight);
    const HDC screen = ::GetDC(nullptr);
    // The height follows the live display's dpi, so 8 points at 96 dpi is -11.
    CHECK_EQ(-::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72), font.height);
    CHECK_EQ(static_cast<int>(::GetTextCharsetInfo(screen, nullptr, 0)), static_cast<int>(font.charSet));
    ::ReleaseDC(nullptr, screen);
}

WINE_TEST(ImagesLoadInBothFormsWithTheirAlphaAndCells)
{
    PackedDibSource source;
    // Installs the packed-DIB loader process-wide, and it is cleared again at the end of the test.
    WtpSetSkinBitmapSource(&source);
    FolderSkin folder;
    CWtpSkinSystem system;
    // The same checks run once on the module and once on the folder.
    for (const CString& path : {CString(kModule), folder.Path()}) {
        CWtpSkinManagerResourceFile reader(system);
        CHECK(reader.Open(path, kIni));
        CWtpSkinImages images;
        CWtpSkinImage* button = images.GetImage(&reader, L"BUTTON.BMP", TRUE);
        CWtpSkinImage* check = images.GetImage(&reader, L"PARTS\\CHECK.BMP", TRUE);
        CWtpSkinImage* caption = images.GetImage(&reader, L"CAPTION.PNG", FALSE);
        CHECK(button && check && caption);
        // Skips the rest of the pass when any image is missing, since the checks below dereference
        // all three.
        if (!button || !check || !caption)
            continue;
        CHECK(!button->IsAlphaImage());
        CHECK(check->IsAlphaImage());
        CHECK(caption->IsAlphaImage());
        CHECK_EQ(8, button->GetWidth());
        CHECK_EQ(20, button->GetHeight());
        // The 8x20 strip splits into five 4-pixel cells, so cell 2 spans rows 8 to 12. Index 5
        // lies past the last cell and gives an empty rectangle.
        CHECK(button->GetSource(2, 5) == CRect(0, 8, 8, 12));
        CHECK(button->GetSource(5, 5).IsRectEmpty());
        // Neighbouring cells carry different colours, which shows the right cell is copied.
        CHECK_EQ(0x300000u, CellColour(*button, 2, 5));
        CHECK_EQ(0x400000u, CellColour(*button, 3, 5));
        CHECK_EQ(0x003000u, CellColour(*caption, 2, 3));
        // The second request returns the same object from the cache.
        CHECK(images.GetImage(&reader, L"BUTTON.BMP", TRUE) == button);
        CHECK_EQ(6, images.GetImageSize(&reader, L"PARTS\\CHECK.BMP", TRUE).cx);
        CHECK(images.GetImage(&reader, L"MISSING.BMP", TRUE) == nullptr);
        // A name that climbs out of the skin with .. gives a zero size.
        CHECK_EQ(0, images.GetImageSize(&reader, L"..\\Normal.INI", TRUE).cx);
    }
    WtpSetSkinBitmapSource(nullptr);
}

WINE_TEST(FailedImagesAreTriedAgainAndBadOnesStayMissing)
{
    FolderSkin folder;
    CWtpSkinSystem system;
    CWtpSkinManagerResourceFile reader(system);
    CHECK(reader.Open(folder.Path(), kIni));
    CWtpSkinImages images;
    // A missing file is not remembered. Once LATE.BMP is written, the next request loads it.
    CHECK(images.GetImage(&reader, L"LATE.BMP", FALSE) == nullptr);
    tpn_test::SkinStrip late{"LATE.BMP", tpn_test::SkinImageFormat::Bmp24, 2, 2, {0xFF0000FF}};
    const std::vector<uint8_t> bytes = tpn_test::SkinBuilder::Encode(late);
    std::ofstream(folder.File("LATE.BMP"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    CHECK(images.GetImage(&reader, L"LATE.BMP", FALSE) != nullptr);

    // Corrupt, cut short, and too wide to be a skin part.
    std::vector<uint8_t> png = tpn_test::SkinBuilder::Encode({"", tpn_test::SkinImageFormat::Png, 4, 4, {0xFF00FF00}});
    std::ofstream(folder.File("CUT.PNG"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 40);
    std::ofstream(folder.File("BAD.BMP"), std::ios::binary) << "BM this is no bitmap";
    std::vector<uint8_t> wide = tpn_test::SkinBuilder::Encode({"", tpn_test::SkinImageFormat::Bmp24, 20000, 1, {0xFF000000}});
    std::ofstream(folder.File("WIDE.BMP"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wide.data()), static_cast<std::streamsize>(wide.size()));
    // Each broken file yields null.
    for (LPCWSTR name : {L"CUT.PNG", L"BAD.BMP", L"WIDE.BMP"})
        CHECK(images.GetImage(&reader, name, FALSE) == nullptr);
}

} // namespace
