// The command icons under Wine: icon sets filled from handles and strips,
// drawn on DIBs (alpha images whole, stretched and cut at the top; plain
// icons mirrored; silhouettes), their derived images, and stored sets
// loaded into another manager.
#include <windows.h>

#include "framework/AfxState.h"
#include "framework/CMemFile.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/drawing/ImageManager.h"
#include "CommandIconPictures.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

// The grey fill RGB(128, 128, 128) as read back in 0x00RRGGBB pixel form.
constexpr uint32_t kGrey = 0x808080;

WINE_TEST(AlphaImagesDrawWholeStretchedAndCutAtTheTop) {
    CWtpImageManager manager;
    HBITMAP bitmap = TwoBandAlphaBitmap();
    CHECK(manager.SetIcon(CWtpImageManagerIconHandle(bitmap), 1));
    // The manager keeps its own copy.
    DeleteObject(bitmap);
    // Asking for size 16 finds the image stored from the 16 x 16 bitmap.
    CWtpImageManagerIcon* icon = manager.GetImage(1, 16);
    CHECK(icon != nullptr);
    if (!icon)
        return;
    CHECK(icon->IsAlpha());
    DibCanvas canvas(40, 40);
    canvas.Fill(RGB(128, 128, 128));
    icon->Draw(canvas.Dc(), 2, 2);
    // Drawn at (2,2): canvas row 17 is image row 15, the last red row; column 17 is the
    // transparent column 15; row 18 is below the image.
    CHECK_EQ(kBlue, canvas.Pixel(2, 2));
    CHECK_EQ(kRed, canvas.Pixel(2, 17));
    CHECK_EQ(kGrey, canvas.Pixel(17, 2));
    CHECK_EQ(kGrey, canvas.Pixel(2, 18));
    canvas.Fill(RGB(128, 128, 128));
    // Stretched to 32, each source row covers two canvas rows, so blue ends at row 15, red starts
    // at 16 and the image ends at row 31.
    icon->Draw(canvas.Dc(), 0, 0, icon->GetIcon(), 32);
    CHECK_EQ(kBlue, canvas.Pixel(29, 15));
    CHECK_EQ(kRed, canvas.Pixel(29, 16));
    CHECK_EQ(kRed, canvas.Pixel(0, 31));
    CHECK_EQ(kGrey, canvas.Pixel(0, 32));
    canvas.Fill(RGB(128, 128, 128));
    // Drawn at y = -4, the top four rows fall off the canvas: canvas row 3 is image row 7, the
    // last blue one, and row 11 is image row 15.
    icon->Draw(canvas.Dc(), 0, -4, icon->GetIcon(), 16, 16);
    CHECK_EQ(kBlue, canvas.Pixel(0, 3));
    CHECK_EQ(kRed, canvas.Pixel(0, 4));
    CHECK_EQ(kRed, canvas.Pixel(0, 11));
    CHECK_EQ(kGrey, canvas.Pixel(0, 12));
}

WINE_TEST(PlainIconsMirrorByTheDrawingMode) {
    CWtpImageManager manager;
    HICON made = PlainIcon(kGreen, kBlue);
    // The manager holds the icon after this, so destroying the caller's handle next leaves the
    // stored image drawable.
    CHECK(manager.SetIcon(CWtpImageManagerIconHandle(made), 2));
    DestroyIcon(made);
    CWtpImageManagerIcon* icon = manager.GetImage(2);
    if (!icon)
        return;
    DibCanvas canvas(20, 20);
    icon->Draw(canvas.Dc(), 0, 0);
    CHECK_EQ(kGreen, canvas.Pixel(0, 0));
    CHECK_EQ(kBlue, canvas.Pixel(15, 0));
    // Mode 1 swaps the halves on a normal left-to-right DC.
    manager.m_nDrawReverted = 1;
    icon->Draw(canvas.Dc(), 0, 0);
    CHECK_EQ(kBlue, canvas.Pixel(0, 0));
    CHECK_EQ(kGreen, canvas.Pixel(15, 0));
    manager.m_nDrawReverted = 0;
    icon->Draw(canvas.Dc(), 0, 0);
    CHECK_EQ(kGreen, canvas.Pixel(0, 0));
    // A right-to-left DC mirrors what is drawn on it; mode 2 mirrors the
    // icon first, so it keeps its own orientation there, and mode 0 not.
    SetLayout(canvas.Dc(), LAYOUT_RTL);
    manager.m_nDrawReverted = 2;
    icon->Draw(canvas.Dc(), 0, 0);
    // On the 20-wide right-to-left DC logical x lands on device 19 - x, so the 16-wide icon covers
    // device columns 4 to 19; mode 2's own flip puts green at device 4.
    CHECK_EQ(kGreen, canvas.Pixel(4, 0));
    CHECK_EQ(kBlue, canvas.Pixel(19, 0));
    manager.m_nDrawReverted = 0;
    icon->Draw(canvas.Dc(), 0, 0);
    // Without the icon's own flip only the DC mirrors, putting the left half, green, at device 19.
    CHECK_EQ(kBlue, canvas.Pixel(4, 0));
    CHECK_EQ(kGreen, canvas.Pixel(19, 0));
}

WINE_TEST(MonoDrawingGivesOneColourSilhouette) {
    CWtpImageManager manager;
    HICON made = PlainIcon(kGreen, kBlue, true);
    manager.SetIcon(CWtpImageManagerIconHandle(made), 3);
    DestroyIcon(made);
    CWtpImageManagerIcon* icon = manager.GetImage(3);
    if (!icon)
        return;
    DibCanvas canvas(20, 20);
    canvas.Fill(RGB(255, 255, 255));
    // Every opaque pixel becomes the given magenta; (14,8) is the last opaque column and (15,8) is
    // in the hole, where the white fill shows.
    icon->DrawMono(canvas.Dc(), 0, 0, icon->GetIcon(), 0, 0, RGB(255, 0, 255));
    CHECK_EQ(0xFF00FFu, canvas.Pixel(0, 0));
    CHECK_EQ(0xFF00FFu, canvas.Pixel(14, 8));
    CHECK_EQ(0xFFFFFFu, canvas.Pixel(15, 8));
}

WINE_TEST(DerivedImagesOfAPlainIcon) {
    CWtpImageManager manager;
    // Black and a colour of luminance 0.5.
    HICON made = PlainIcon(0x000000, 0x01ADE1);
    manager.SetIcon(CWtpImageManagerIconHandle(made), 4);
    DestroyIcon(made);
    CWtpImageManagerIcon* icon = manager.GetImage(4);
    if (!icon)
        return;
    DibCanvas canvas(20, 20);
    icon->Draw(canvas.Dc(), 0, 0, icon->GetFadedIcon());
    // The faded image turns black into 0x4C4C4C.
    CHECK_EQ(0x4C4C4Cu, canvas.Pixel(0, 0));
    icon->Draw(canvas.Dc(), 0, 0, icon->GetDisabledIcon());
    // The disabled image keeps black and maps the luminance-0.5 colour to grey 0xB4B4B4.
    CHECK_EQ(0x000000u, canvas.Pixel(0, 0));
    CHECK_EQ(0xB4B4B4u, canvas.Pixel(15, 0));
    const COLORREF colour31 = CWtpColorManager::Instance()->GetColor(31);
    // The shadow is colour 31 scaled by three quarters per channel with truncation: 200 gives 150.
    // Both halves get it, so only the shape is left.
    const uint32_t shadow = (GetRValue(colour31) * 3 / 4) << 16 | (GetGValue(colour31) * 3 / 4) << 8 |
                            (GetBValue(colour31) * 3 / 4);
    icon->Draw(canvas.Dc(), 0, 0, icon->GetShadowIcon());
    CHECK_EQ(shadow, canvas.Pixel(0, 0));
    CHECK_EQ(shadow, canvas.Pixel(15, 0));
    // A new normal image drops what was derived from the old one.
    HICON green = PlainIcon(kGreen, kGreen);
    icon->SetNormalIcon(CWtpImageManagerIconHandle(green));
    DestroyIcon(green);
    icon->Draw(canvas.Dc(), 0, 0, icon->GetDisabledIcon());
    // The disabled image is derived anew from the green icon, so the old grey is gone.
    CHECK(canvas.Pixel(15, 0) != 0xB4B4B4u);
}

WINE_TEST(StripsFillSetsByCornerColourOrAlpha) {
    CWtpImageManager manager;
    // A plain strip of two icons on magenta: a red and a blue square.
    std::vector<uint32_t> strip(32 * 16, 0xFF00FF);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) {
            strip[y * 32 + x] = kRed;
            strip[y * 32 + 16 + x] = kBlue;
        }
    HBITMAP plain = WtpSectionOfPixels(strip, 32, 16);
    const UINT ids[] = {5, 6};
    // With sizes of 0 the two ids each get a 16-pixel part of the 32-wide strip, and the magenta
    // corner colour turns transparent, so the grey fill shows at (0,0).
    CHECK(manager.SetIconsFromBitmap(plain, ids, 2, 0, 0));
    DeleteObject(plain);
    DibCanvas canvas(20, 20);
    canvas.Fill(RGB(128, 128, 128));
    if (CWtpImageManagerIcon* icon = manager.GetImage(6)) {
        icon->Draw(canvas.Dc(), 0, 0);
        CHECK_EQ(kBlue, canvas.Pixel(6, 6));
        CHECK_EQ(kGrey, canvas.Pixel(0, 0));
    } else {
        CHECK(false);
    }
    // An alpha strip of five parts, three ids: the 0 is skipped.
    std::vector<uint32_t> parts(80 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 80; ++x)
            parts[y * 80 + x] = 0xFF000000u | static_cast<uint32_t>(x / 16 * 40);
    HBITMAP alpha = WtpSectionOfPixels(parts, 80, 16);
    const UINT someIds[] = {11, 0, 12};
    // An id of 0 takes no part, so 11 gets part 0 and 12 gets part 1, hence the value 40 below;
    // the two surplus parts are left unused.
    CHECK(manager.SetIconsFromBitmap(alpha, someIds, 3, 16, 16, CWtpImageManager::ImageNormal, TRUE));
    CHECK(!manager.HasImage(0));
    if (CWtpImageManagerIcon* icon = manager.GetImage(12)) {
        icon->Draw(canvas.Dc(), 0, 0);
        CHECK_EQ(40u, canvas.Pixel(0, 0));
    } else {
        CHECK(false);
    }
    // An alpha strip whose width is no multiple of the icon's, or no width.
    CHECK(!manager.SetIconsFromBitmap(alpha, nullptr, 0, 24, 16, CWtpImageManager::ImageNormal, TRUE));
    CHECK(!manager.SetIconsFromBitmap(alpha, nullptr, 0, 0, 0, CWtpImageManager::ImageNormal, TRUE));
    DeleteObject(alpha);
}

WINE_TEST(BadImagesChangeNothing) {
    CWtpImageManager manager;
    CHECK(!manager.SetIcon(CWtpImageManagerIconHandle(), 1));
    HICON made = PlainIcon(kGreen, kBlue);
    // A hot image for an id that has no normal image is refused and creates no entry.
    CHECK(!manager.SetIcon(CWtpImageManagerIconHandle(made), 7, 0, 0, CWtpImageManager::ImageHot));
    CHECK(manager.GetImage(7) == nullptr);
    // Each size is a separate image under the same id, so 16 and 24 are both stored.
    CHECK(manager.SetIcon(CWtpImageManagerIconHandle(made), 7, 16, 16));
    CHECK(manager.SetIcon(CWtpImageManagerIconHandle(made), 7, 24, 24));
    // HasImage matches the exact size only, while GetImage falls back to one of the stored sizes.
    CHECK(!manager.HasImage(7, 20));
    CHECK(manager.HasImage(7, 24));
    CWtpImageManagerIcon* nearest = manager.GetImage(7, 20);
    CHECK(nearest != nullptr && (nearest->GetWidth() == 16 || nearest->GetWidth() == 24));
    DestroyIcon(made);
}

WINE_TEST(StoredSetsLoadIntoAnotherManager) {
    CWtpImageManager stored;
    HBITMAP bitmap = TwoBandAlphaBitmap();
    stored.SetIcon(CWtpImageManagerIconHandle(bitmap), 8);
    DeleteObject(bitmap);
    HICON made = PlainIcon(kGreen, kBlue, true);
    stored.SetIcon(CWtpImageManagerIconHandle(made), 8, 0, 0, CWtpImageManager::ImageHot);
    DestroyIcon(made);
    CMemFile file;
    {
        // The storing archive is closed inside this scope so its buffer reaches the file before
        // the file is rewound.
        CArchive ar(&file, CArchive::store);
        stored.Serialize(ar);
        ar.Close();
    }
    // Rewinding makes the loading archive start at the first stored byte.
    file.SeekToBegin();
    CWtpImageManager loaded;
    CArchive ar(&file, CArchive::load);
    loaded.Serialize(ar);
    CWtpImageManagerIcon* icon = loaded.GetImage(8, 16);
    CHECK(icon != nullptr);
    if (!icon)
        return;
    DibCanvas canvas(20, 20);
    canvas.Fill(RGB(128, 128, 128));
    icon->Draw(canvas.Dc(), 0, 0);
    CHECK_EQ(kBlue, canvas.Pixel(0, 0));
    CHECK_EQ(kRed, canvas.Pixel(0, 15));
    CHECK_EQ(kGrey, canvas.Pixel(15, 0));
    canvas.Fill(RGB(128, 128, 128));
    // The hot image was a plain icon with a hole, so its column 15 keeps the grey fill.
    icon->Draw(canvas.Dc(), 0, 0, icon->GetHotIcon());
    CHECK_EQ(kGreen, canvas.Pixel(0, 0));
    CHECK_EQ(kBlue, canvas.Pixel(14, 0));
    CHECK_EQ(kGrey, canvas.Pixel(15, 0));
}

WINE_TEST(IconResourcesLoadInExactSizesOnly) {
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    CWtpImageManagerIconHandle alpha;
    // Resource 1 holds a 16-pixel alpha image and a 32-pixel plain one, and each loads only at its
    // exact size.
    CHECK(alpha.LoadIcon(MAKEINTRESOURCEW(1), 16, 16));
    CHECK(alpha.IsAlpha());
    CHECK_EQ(16, static_cast<int>(alpha.GetExtent().cx));
    CHECK_EQ(16, static_cast<int>(alpha.GetExtent().cy));
    CWtpImageManagerIconHandle plain;
    CHECK(plain.LoadIcon(MAKEINTRESOURCEW(1), 32, 32));
    CHECK(!plain.IsAlpha() && !plain.IsEmpty());
    CHECK_EQ(32, static_cast<int>(plain.GetExtent().cx));
    // No other size is taken.
    CWtpImageManagerIconHandle none;
    // The failed load leaves the handle empty.
    CHECK(!none.LoadIcon(MAKEINTRESOURCEW(1), 24, 24));
    CHECK(none.IsEmpty());
    // The loaded images draw: the alpha one blue over red, the plain one
    // green and blue.
    CWtpImageManager manager;
    // Both sizes go under id 1 and are picked by size below.
    manager.SetIcon(alpha, 1);
    manager.SetIcon(plain, 1);
    DibCanvas canvas(40, 40);
    canvas.Fill(RGB(128, 128, 128));
    manager.GetImage(1, 16)->Draw(canvas.Dc(), 0, 0);
    CHECK_EQ(kBlue, canvas.Pixel(0, 0));
    CHECK_EQ(kRed, canvas.Pixel(0, 15));
    CHECK_EQ(kGrey, canvas.Pixel(15, 0));
    // The plain 32-pixel icon is opaque throughout, so it covers the first drawing without a
    // refill; (31,31) lies in its right half.
    manager.GetImage(1, 32)->Draw(canvas.Dc(), 0, 0);
    CHECK_EQ(kGreen, canvas.Pixel(0, 0));
    CHECK_EQ(kBlue, canvas.Pixel(31, 31));
}

// The id of the first icon a group's directory lists.
WORD FirstIconOfGroup(int group)
{
    HMODULE module = GetModuleHandleW(nullptr);
    // Type 14 is RT_GROUP_ICON.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(group), MAKEINTRESOURCEW(14));
    const BYTE* data = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
    // A group directory is a 6-byte header then 14-byte entries ending in the icon id, so the
    // first id is the little-endian word at bytes 18 and 19; 20 bytes are needed, and a missing or
    // shorter resource gives 0.
    return data && SizeofResource(module, found) >= 20 ? static_cast<WORD>(data[18] | (data[19] << 8)) : 0;
}

WINE_TEST(ShortIconResourcesLoadNothing) {
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    CWtpImageManagerIconHandle fromGroup;
    // Loading group 40 fails and leaves the handle empty.
    CHECK(!fromGroup.LoadIcon(MAKEINTRESOURCEW(40), 16, 16));
    CHECK(fromGroup.IsEmpty());
    const WORD icon = FirstIconOfGroup(40);
    CHECK(icon != 0);
    CWtpImageManagerIconHandle direct;
    // FALSE loads the icon resource itself rather than a group, and that fails too.
    CHECK(!direct.LoadIcon(MAKEINTRESOURCEW(icon), 16, 16, FALSE));
    CHECK(direct.IsEmpty());
}

} // namespace
