// The label with its own font, painted into a DIB: the face colour fill,
// ink of exactly the text colour (glyphs are smoothed, so only some pixels
// are), no mnemonic processing, word wrapping, the fonts of each painting
// deleted, and a font that cannot be made drawn in the default font
// without a message box.
#include <windows.h>

#include <vector>

#include "ui/windows/CFontStatic.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 120;
constexpr COLORREF kInk = RGB(255, 0, 0);

// A hidden parent with one static child bound to a CFontStatic.
class LabelFixture {
public:
    LabelFixture()
    {
        _parent = CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                  nullptr, nullptr);
        const HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight, _parent,
                                           reinterpret_cast<HMENU>(1040), nullptr, nullptr);
        CHECK(label.SubclassWindow(child));
    }
    ~LabelFixture()
    {
        label.UnsubclassWindow();
        DestroyWindow(_parent);
    }
    // Paints the label into a fresh canvas.
    void Paint(DibCanvas& canvas, const WCHAR* text)
    {
        label.SetWindowText(text);
        canvas.Fill(RGB(1, 2, 3));
        label.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    }

    CFontStatic label;

private:
    HWND _parent = nullptr;
};

struct Ink {
    int pixels = 0;
    int right = -1;
    int bottom = -1;
};

Ink FindInk(const DibCanvas& canvas)
{
    Ink ink;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (canvas.Pixel(x, y) == DibColour(kInk)) {
                ++ink.pixels;
                ink.right = x > ink.right ? x : ink.right;
                ink.bottom = y;
            }
        }
    }
    return ink;
}

std::vector<HFONT>& MadeFonts()
{
    static std::vector<HFONT> fonts;
    return fonts;
}

HFONT WINAPI RecordingFontMaker(const LOGFONTW* description)
{
    const HFONT font = CreateFontIndirectW(description);
    MadeFonts().push_back(font);
    return font;
}

HFONT WINAPI FailingFontMaker(const LOGFONTW*)
{
    return nullptr;
}

} // namespace

WINE_TEST(FillsWithTheFaceColourAndInksInTheTextColour)
{
    LabelFixture fixture;
    fixture.label.SetFont(L"Arial", 30, kInk, CFontStatic::kBold);
    DibCanvas canvas(kWidth, kHeight);
    fixture.Paint(canvas, L"Wrong password");
    CHECK_EQ(DibColour(GetSysColor(COLOR_BTNFACE)), canvas.Pixel(kWidth - 1, kHeight - 1));
    CHECK(FindInk(canvas).pixels > 20);
}

WINE_TEST(StyleBitsOnlySwitchOnAndTheAlignmentFollowsEveryCall)
{
    CFontStatic label;
    label.SetFont(L"Arial", 16, kInk, CFontStatic::kBold | CFontStatic::kCentre);
    CHECK(label.m_bBold && label.m_bCentre && !label.m_bLeft);
    label.SetFont(L"Arial", 15, RGB(105, 105, 105), CFontStatic::kRight);
    CHECK(label.m_bBold);
    CHECK(label.m_bRight && !label.m_bCentre && !label.m_bLeft);
    label.SetFont(L"Arial", 15, RGB(105, 105, 105), 0);
    CHECK(label.m_bLeft && !label.m_bRight);
}

WINE_TEST(AnAmpersandIsDrawnNotTakenForAMnemonic)
{
    LabelFixture fixture;
    fixture.label.SetFont(L"Arial", 30, kInk, 0);
    DibCanvas plain(kWidth, kHeight);
    fixture.Paint(plain, L"ab");
    DibCanvas ampersand(kWidth, kHeight);
    fixture.Paint(ampersand, L"a&b");
    // With a mnemonic "a&b" would be "ab" with b underlined: no wider.
    CHECK(FindInk(ampersand).right > FindInk(plain).right + 5);
}

WINE_TEST(LongTextWrapsAtWordsInsideTheControl)
{
    LabelFixture fixture;
    fixture.label.SetFont(L"Arial", 20, kInk, 0);
    DibCanvas oneLine(kWidth, kHeight);
    fixture.Paint(oneLine, L"word");
    DibCanvas wrapped(kWidth, kHeight);
    fixture.Paint(wrapped, L"word word word word word word word word word");
    const Ink ink = FindInk(wrapped);
    CHECK(ink.right < kWidth);
    CHECK(ink.bottom > FindInk(oneLine).bottom + 15);
}

WINE_TEST(NoFontOfAPaintingOutlivesIt)
{
    LabelFixture fixture;
    fixture.label.SetFont(L"Arial", 16, kInk, CFontStatic::kBold);
    CFontStatic::s_makeFont = &RecordingFontMaker;
    DibCanvas canvas(kWidth, kHeight);
    for (int i = 0; i < 1000; ++i)
        fixture.Paint(canvas, L"Vizirivo Zivav");
    CFontStatic::s_makeFont = &CreateFontIndirectW;
    CHECK_EQ(size_t{1000}, MadeFonts().size());
    int alive = 0;
    for (HFONT font : MadeFonts())
        alive += GetObjectType(font) != 0;
    CHECK_EQ(0, alive);
}

WINE_TEST(AFontThatCannotBeMadeDrawsInTheDefaultFontWithoutABox)
{
    LabelFixture fixture;
    fixture.label.SetFont(L"Arial", 16, kInk, 0);
    CFontStatic::s_makeFont = &FailingFontMaker;
    DibCanvas canvas(kWidth, kHeight);
    // A message box here would never return: the test would hang.
    fixture.Paint(canvas, L"Vizirivo Zivav");
    fixture.Paint(canvas, L"Vizirivo Zivav");
    CFontStatic::s_makeFont = &CreateFontIndirectW;
    CHECK(FindInk(canvas).pixels > 0);
}
