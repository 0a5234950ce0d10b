/*
 * Command images kept per command id, per width and per state. The manager maps each id to a set,
 * each set maps a width to an icon, and each icon holds handles for the normal, hot, checked,
 * pressed and given disabled states, plus cached faded, shadow and generated disabled images
 * derived from them. A handle owns either an HICON or a 32-bit alpha bitmap, plus a lazily built
 * premultiplied copy of the bitmap. Resources, image lists and bitmap strips all pass through
 * CWtpImageManagerBase::SetIcon, which copies the image. Saving and loading turn the images into
 * stored blocks (Stored) and rebuild them (Restore) through the property exchange.
 */
#include "toolkit/commands/ImageManagerIcons.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/AfxState.h"
#include "framework/Exceptions.h"
#include "toolkit/commands/IconPixels.h"
#include "toolkit/commands/IconSetRules.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/common/PropExchange.h"
#include "toolkit/drawing/ImageManager.h"

namespace {

// A 32-bit icon resource starts with a header of this size and is followed directly by its pixels.
constexpr UINT kIconHeaderBytes = 40;
// Within the group directory, the entry count is read from bytes 4 and 5 of the header, and each
// entry gives width in byte 0, height in byte 1 and the icon's id in bytes 12 and 13.
constexpr size_t kGroupHeaderBytes = 6;
constexpr size_t kGroupEntryBytes = 14;

// A resource's bytes, or an empty view.
struct ResourceBytes {
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// Returns a view onto the resource's data without copying it; it is empty if any of the find, load
// or lock steps fails.
ResourceBytes FindResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return {static_cast<const BYTE*>(data), SizeofResource(module, found)};
}

// A null icon stays null instead of being passed to CopyIcon.
HICON CopyOf(HICON icon) { return icon ? CopyIcon(icon) : nullptr; }

} // namespace

// The premultiplied bitmap is always this handle's own and is deleted even when the icon or bitmap
// is not. Afterwards the handle is empty and marked as owning, so whatever is stored next is
// destroyed by the next Release.
void CWtpImageManagerIconHandle::Release()
{
    if (m_bOwns) {
        if (m_hIcon)
            DestroyIcon(m_hIcon);
        if (m_hBitmap)
            DeleteObject(m_hBitmap);
    }
    if (m_hPremultiplied)
        DeleteObject(m_hPremultiplied);
    m_hIcon = nullptr;
    m_hBitmap = nullptr;
    m_hPremultiplied = nullptr;
    m_bOwns = TRUE;
}

void CWtpImageManagerIconHandle::SetIcon(HICON icon)
{
    // The previous contents are released first, and the new icon is owned from then on.
    Release();
    m_hIcon = icon;
}

void CWtpImageManagerIconHandle::SetBitmap(HBITMAP alphaBitmap)
{
    Release();
    m_hBitmap = alphaBitmap;
}

// The copies are made before Release so that the source's handles are read while they are still
// valid. The premultiplied cache is not copied; PreMultiply rebuilds it when it is needed.
void CWtpImageManagerIconHandle::CopyHandle(const CWtpImageManagerIconHandle& other)
{
    if (&other == this)
        return;
    HICON icon = CopyOf(other.m_hIcon);
    HBITMAP bitmap = other.m_hBitmap ? CWtpImageManager::CopyAlphaBitmap(other.m_hBitmap) : nullptr;
    Release();
    m_hIcon = icon;
    m_hBitmap = bitmap;
}

CSize CWtpImageManagerIconHandle::GetExtent() const
{
    // An icon takes precedence over a bitmap; a handle with neither, or with an unreadable bitmap,
    // reports 0 x 0.
    if (m_hIcon)
        return CWtpImageManager::GetIconSize(m_hIcon);
    BITMAP shape{};
    if (m_hBitmap && GetObjectW(m_hBitmap, sizeof shape, &shape))
        return CSize(shape.bmWidth, shape.bmHeight);
    return CSize(0, 0);
}

// The result is cached until Release, so the caller must not delete it. For an icon, the colour
// bitmap that GetIconInfo copies out is premultiplied, and both temporary bitmaps are deleted.
HBITMAP CWtpImageManagerIconHandle::PreMultiply()
{
    if (m_hPremultiplied)
        return m_hPremultiplied;
    if (m_hBitmap) {
        m_hPremultiplied = CWtpImageManager::PreMultiplyAlphaBitmap(m_hBitmap);
    } else if (ICONINFO info{}; m_hIcon && GetIconInfo(m_hIcon, &info)) {
        m_hPremultiplied = CWtpImageManager::PreMultiplyAlphaBitmap(info.hbmColor);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return m_hPremultiplied;
}

// With fromGroup, the name is looked up as an icon group and the entry that matches the size
// exactly is loaded; without a group, the name is loaded as a single icon resource.
BOOL CWtpImageManagerIconHandle::LoadIcon(LPCWSTR name, int width, int height, BOOL fromGroup)
{
    HMODULE module = AfxGetResourceHandle();
    if (!module)
        return FALSE;
    const ResourceBytes group = fromGroup ? FindResourceBytes(module, name, MAKEINTRESOURCEW(14)) : ResourceBytes{};
    if (!group.data)
        return LoadIconResource(module, name, width, height);
    if (group.size < kGroupHeaderBytes)
        return FALSE;
    // The directory's own count, but never past the resource.
    const size_t count = std::min<size_t>(group.data[4] | (group.data[5] << 8),
                                          (group.size - kGroupHeaderBytes) / kGroupEntryBytes);
    // Entries are tried from last to first, and the first matching entry that loads wins; an entry
    // that fails to load lets earlier ones be tried.
    for (size_t i = count; i-- > 0;) {
        const BYTE* entry = group.data + kGroupHeaderBytes + i * kGroupEntryBytes;
        // The size is compared with single bytes, so only requests of 0..255 can match.
        if (entry[0] != width || entry[1] != height)
            continue;
        const WORD id = static_cast<WORD>(entry[12] | (entry[13] << 8));
        if (LoadIconResource(module, MAKEINTRESOURCEW(id), width, height))
            return TRUE;
    }
    return FALSE;
}

BOOL CWtpImageManagerIconHandle::LoadIconResource(HMODULE module, LPCWSTR name, int width, int height)
{
    const ResourceBytes icon = FindResourceBytes(module, name, MAKEINTRESOURCEW(3));
    if (!icon.data || icon.size < kIconHeaderBytes)
        return FALSE;
    BITMAPINFOHEADER header;
    std::memcpy(&header, icon.data, sizeof header);
    if (header.biBitCount == 32) {
        const int iconWidth = header.biWidth;
        // The header's height covers both the colour rows and the mask rows, so the image is half
        // of it.
        const int iconHeight = header.biHeight / 2;
        if (iconWidth <= 0 || iconHeight <= 0)
            return FALSE;
        // For a 16 x 16 icon this is 1024 bytes, which must fit after the 40-byte header; the
        // product is taken in 64 bits.
        const uint64_t pixelBytes = uint64_t{static_cast<uint32_t>(iconWidth)} * iconHeight * 4;
        if (pixelBytes > icon.size - kIconHeaderBytes)
            return FALSE;
        LPBYTE bits = nullptr;
        HBITMAP section = CWtpImageManager::Create32BitDIBSection(nullptr, iconWidth, iconHeight, &bits);
        if (!section || !bits)
            return FALSE;
        // The rows are copied exactly as stored in the resource, and the section becomes the
        // handle's owned alpha bitmap.
        std::memcpy(bits, icon.data + kIconHeaderBytes, static_cast<size_t>(pixelBytes));
        SetBitmap(section);
    } else {
        // 0x00030000 is the icon format version that CreateIconFromResourceEx expects.
        HICON made = CreateIconFromResourceEx(const_cast<BYTE*>(icon.data), icon.size, TRUE, 0x00030000, width,
                                              height, 0);
        if (!made)
            return FALSE;
        SetIcon(made);
    }
    return !IsEmpty();
}

// An alpha bitmap stores only its own block. An icon stores a colour block and a mask block, and
// if the mask cannot be read both blocks are left empty, so Restore produces nothing instead of an
// icon without a mask.
WtpStoredImage CWtpImageManagerIconHandle::Stored() const
{
    WtpStoredImage image;
    if (m_hBitmap) {
        image.first = WtpBlockOfBitmap(m_hBitmap);
    } else if (ICONINFO info{}; m_hIcon && GetIconInfo(m_hIcon, &info)) {
        image.first = WtpBlockOfBitmap(info.hbmColor);
        image.second = WtpBlockOfBitmap(info.hbmMask);
        if (image.second.IsEmpty())
            image.first = WtpBitmapBlock();
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return image;
}

void CWtpImageManagerIconHandle::Restore(const WtpStoredImage& image)
{
    // The handle is released first, so any failure below leaves it empty.
    Release();
    HBITMAP first = WtpBitmapOfBlock(image.first);
    if (!first)
        return;
    if (image.IsAlpha()) {
        // The section made from the block becomes the handle's owned bitmap.
        m_hBitmap = first;
        return;
    }
    HBITMAP second = WtpBitmapOfBlock(image.second);
    BITMAP shape{};
    GetObjectW(first, sizeof shape, &shape);
    // The image list combines colour and mask into an icon; the first image added gets index 0.
    // The list and both temporary bitmaps are freed whether or not this succeeds.
    HIMAGELIST list = ImageList_Create(shape.bmWidth, shape.bmHeight, ILC_COLOR24 | ILC_MASK, 0, 1);
    if (list && second && ImageList_Add(list, first, second) == 0)
        m_hIcon = ImageList_GetIcon(list, 0, 0);
    if (list)
        ImageList_Destroy(list);
    DeleteObject(first);
    if (second)
        DeleteObject(second);
}

CWtpImageManagerIcon::CWtpImageManagerIcon(UINT id, int width, int height, CWtpImageManagerIconSet* set)
    : m_nID(id), m_nWidth(width), m_nHeight(height), m_pSet(set)
{
}

CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetHotIcon()
{
    // Missing state images fall back in a chain: checked and pressed use hot, and hot uses normal.
    return m_hot.IsEmpty() ? m_normal : m_hot;
}

CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetCheckedIcon()
{
    return m_checked.IsEmpty() ? GetHotIcon() : m_checked;
}

CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetPressedIcon()
{
    return m_pressed.IsEmpty() ? GetHotIcon() : m_pressed;
}

// A given disabled image wins. Otherwise the generated one is returned, and it is built only when
// create is TRUE, so the result can be empty.
CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetDisabledIcon(BOOL create)
{
    if (!m_disabled.IsEmpty())
        return m_disabled;
    if (m_disabledGenerated.IsEmpty() && create)
        CreateDisabledIcon();
    return m_disabledGenerated;
}

CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetStateIcon(int state)
{
    switch (state) {
    case CWtpImageManagerBase::ImageDisabled:
        return GetDisabledIcon(TRUE);
    case CWtpImageManagerBase::ImageHot:
        return GetHotIcon();
    case CWtpImageManagerBase::ImageChecked:
        return GetCheckedIcon();
    case CWtpImageManagerBase::ImagePressed:
        return GetPressedIcon();
    default:
        // ImageNormal and any unknown state both use the normal image.
        return m_normal;
    }
}

CWtpImageManager* CWtpImageManagerIcon::GetImageManager() const
{
    // An icon outside a set, or in a set without a manager, uses the shared instance.
    return m_pSet && m_pSet->GetImageManager() ? m_pSet->GetImageManager() : CWtpImageManagerBase::Instance();
}

// On any failure the target is left as it was. For alpha images every pixel, transparent or not,
// goes through change; for icons, WtpChangeIconPixels decides which pixels change. The target
// takes ownership of the new image.
void CWtpImageManagerIcon::Derive(CWtpImageManagerIconHandle& target, const CWtpImageManagerIconHandle& source,
                                  const std::function<uint32_t(uint32_t)>& change)
{
    if (source.IsAlpha()) {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels = WtpReadPixels(source.GetBitmap(), width, height);
        if (pixels.empty())
            return;
        for (uint32_t& pixel : pixels)
            pixel = change(pixel);
        target.SetBitmap(WtpSectionOfPixels(pixels, width, height));
    } else if (HICON icon = WtpChangeIconPixels(source.GetIcon(), change)) {
        target.SetIcon(icon);
    }
}

// Cached until Refresh or Release. On low-resolution displays, icons without alpha are copied
// unchanged instead of faded.
CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetFadedIcon()
{
    if (m_faded.IsEmpty()) {
        const bool alpha = IsAlpha();
        if (!alpha && WTPIsLowResolution())
            m_faded.CopyHandle(m_normal);
        else
            Derive(m_faded, m_normal, [alpha](uint32_t pixel) { return WtpFadePixel(pixel, alpha); });
    }
    return m_faded;
}

// Built from the hot image, which falls back to normal, in colour 31 of the colour manager
// darkened by a quarter.
CWtpImageManagerIconHandle& CWtpImageManagerIcon::GetShadowIcon()
{
    if (m_shadow.IsEmpty()) {
        const uint32_t shadow = WtpShadowColor(CWtpColorManager::Instance()->GetColor(31));
        Derive(m_shadow, GetHotIcon(), [shadow](uint32_t pixel) { return WtpShadowPixel(pixel, shadow); });
    }
    return m_shadow;
}

// Builds the image only once; a later call has an effect only after Refresh has dropped it.
void CWtpImageManagerIcon::CreateDisabledIcon(COLORREF light, COLORREF dark)
{
    if (!m_disabledGenerated.IsEmpty())
        return;
    Derive(m_disabledGenerated, m_normal,
           [light, dark](uint32_t pixel) { return WtpDisablePixel(pixel, light, dark); });
}

// Every state image of this width is dropped, and the icon's size is taken from the new image. The
// whole set is then refreshed, so derived images of other widths are rebuilt on their next use.
void CWtpImageManagerIcon::SetNormalIcon(const CWtpImageManagerIconHandle& image)
{
    Clear();
    m_normal.CopyHandle(image);
    const CSize extent = m_normal.GetExtent();
    m_nWidth = extent.cx;
    m_nHeight = extent.cy;
    if (m_pSet)
        m_pSet->RefreshAll();
}

// The derived images are dropped before the new image is stored, so they are rebuilt from it on
// their next use.
void CWtpImageManagerIcon::SetHotIcon(const CWtpImageManagerIconHandle& image)
{
    Refresh();
    m_hot.CopyHandle(image);
}

void CWtpImageManagerIcon::SetCheckedIcon(const CWtpImageManagerIconHandle& image)
{
    Refresh();
    m_checked.CopyHandle(image);
}

void CWtpImageManagerIcon::SetPressedIcon(const CWtpImageManagerIconHandle& image)
{
    Refresh();
    m_pressed.CopyHandle(image);
}

void CWtpImageManagerIcon::SetDisabledIcon(const CWtpImageManagerIconHandle& image)
{
    Refresh();
    m_disabled.CopyHandle(image);
}

// Only the derived images are dropped; the given state images are kept.
void CWtpImageManagerIcon::Refresh()
{
    m_faded.Release();
    m_shadow.Release();
    m_disabledGenerated.Release();
}

void CWtpImageManagerIcon::Clear()
{
    for (CWtpImageManagerIconHandle* image :
         {&m_normal, &m_faded, &m_shadow, &m_hot, &m_checked, &m_pressed, &m_disabled, &m_disabledGenerated})
        image->Release();
}

// A size of 0 takes the icon's width and scales the height to match, for example a 16 x 15 icon
// drawn 32 wide becomes 32 x 30. A width of 0 in the icon itself draws nothing, which also
// prevents a division by zero.
void CWtpImageManagerIcon::Draw(HDC dc, int x, int y, CWtpImageManagerIconHandle& image, int width, int height)
{
    if (image.IsEmpty() || m_nWidth <= 0)
        return;
    if (width == 0)
        width = m_nWidth;
    if (height == 0)
        height = width * m_nHeight / m_nWidth;
    if (image.IsAlpha()) {
        HBITMAP premultiplied = image.PreMultiply();
        if (!premultiplied)
            return;
        // At native height, an image that starts above the top edge is clipped at the source: y =
        // -4 with height 16 blends source rows 4..15 at y = 0, 12 rows high. An image entirely
        // above the edge draws nothing.
        if (y < 0 && height == m_nHeight) {
            if (y + height <= 0)
                return;
            CWtpImageManager::AlphaBlendBitmap(dc, premultiplied, x, 0, width, m_nHeight + y, 0, -y, m_nWidth,
                                               m_nHeight + y);
            return;
        }
        CWtpImageManager::AlphaBlendBitmap(dc, premultiplied, x, y, width, height, 0, 0, m_nWidth, m_nHeight);
        return;
    }
    // Mode 1 always mirrors; mode 2 mirrors only on a right-to-left DC.
    const int mode = GetImageManager()->m_nDrawReverted;
    if (mode == 1 || (mode == 2 && (GetLayout(dc) & LAYOUT_RTL))) {
        // The system draws an icon of negative width unmirrored.
        if (HICON mirrored = WtpMirrorIcon(image.GetIcon())) {
            DrawIconEx(dc, x, y, mirrored, width, height, 0, nullptr, DI_NORMAL);
            DestroyIcon(mirrored);
        }
        return;
    }
    DrawIconEx(dc, x, y, image.GetIcon(), width, height, 0, nullptr, DI_NORMAL);
}

// Only icons without alpha are drawn. The icon is drawn onto white in a compatible bitmap, and
// DrawState with DSS_MONO then paints that bitmap at (x, y) with a brush of colour; the sizes
// scale as in Draw.
void CWtpImageManagerIcon::DrawMono(HDC dc, int x, int y, CWtpImageManagerIconHandle& image, int width, int height,
                                    COLORREF colour)
{
    if (image.IsEmpty() || image.IsAlpha() || m_nWidth <= 0)
        return;
    if (width == 0)
        width = m_nWidth;
    if (height == 0)
        height = width * m_nHeight / m_nWidth;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    RECT all = {0, 0, width, height};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(memory, 0, 0, image.GetIcon(), width, height, 0, nullptr, DI_NORMAL);
    SelectObject(memory, previous);
    HBRUSH brush = CreateSolidBrush(colour);
    DrawStateW(dc, brush, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, x, y, width, height, DST_BITMAP | DSS_MONO);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Only the five state images and the height are stored; the derived images are rebuilt after
// loading, and the width is the key of the set.
CWtpStoredIcon CWtpImageManagerIcon::Stored() const
{
    CWtpStoredIcon icon;
    icon.m_nHeight = m_nHeight;
    icon.m_images[wtpStoredNormal] = m_normal.Stored();
    icon.m_images[wtpStoredDisabled] = m_disabled.Stored();
    icon.m_images[wtpStoredHot] = m_hot.Stored();
    icon.m_images[wtpStoredChecked] = m_checked.Stored();
    icon.m_images[wtpStoredPressed] = m_pressed.Stored();
    return icon;
}

// The width is not restored here; CreateIcon gives it when the set restores the icon.
void CWtpImageManagerIcon::Restore(const CWtpStoredIcon& icon)
{
    Clear();
    m_nHeight = icon.m_nHeight;
    m_normal.Restore(icon.m_images[wtpStoredNormal]);
    m_disabled.Restore(icon.m_images[wtpStoredDisabled]);
    m_hot.Restore(icon.m_images[wtpStoredHot]);
    m_checked.Restore(icon.m_images[wtpStoredChecked]);
    m_pressed.Restore(icon.m_images[wtpStoredPressed]);
}

CWtpImageManagerIcon* CWtpImageManagerIconSet::GetIcon(int width, BOOL nearest)
{
    std::vector<int> widths;
    for (const auto& [key, icon] : m_icons)
        widths.push_back(key);
    const int chosen = WtpChooseIconWidth(widths, width, nearest != FALSE);
    // The chosen width is one of the map's keys, so indexing cannot insert an entry.
    return chosen < 0 ? nullptr : m_icons[chosen];
}

CWtpImageManagerIcon* CWtpImageManagerIconSet::CreateIcon(int width)
{
    // A reference to the map slot, so a missing width is created in place. The height given here
    // holds until SetNormalIcon or Restore sets it.
    CWtpImageManagerIcon*& icon = m_icons[width];
    if (!icon)
        icon = new CWtpImageManagerIcon(m_nID, width, 15, this);
    return icon;
}

void CWtpImageManagerIconSet::SetIcon(const CWtpImageManagerIconHandle& image, int width)
{
    CreateIcon(width)->SetNormalIcon(image);
}

// Each of these setters creates the width's icon first if the set has none.
void CWtpImageManagerIconSet::SetDisabledIcon(const CWtpImageManagerIconHandle& image, int width)
{
    CreateIcon(width)->SetDisabledIcon(image);
}

void CWtpImageManagerIconSet::SetHotIcon(const CWtpImageManagerIconHandle& image, int width)
{
    CreateIcon(width)->SetHotIcon(image);
}

void CWtpImageManagerIconSet::SetCheckedIcon(const CWtpImageManagerIconHandle& image, int width)
{
    CreateIcon(width)->SetCheckedIcon(image);
}

void CWtpImageManagerIconSet::SetPressedIcon(const CWtpImageManagerIconHandle& image, int width)
{
    CreateIcon(width)->SetPressedIcon(image);
}

void CWtpImageManagerIconSet::RefreshAll()
{
    for (const auto& [width, icon] : m_icons)
        icon->Refresh();
}

// The map is emptied after each icon's InternalRelease.
void CWtpImageManagerIconSet::RemoveAll()
{
    for (const auto& [width, icon] : m_icons)
        icon->InternalRelease();
    m_icons.clear();
}

CWtpImageManager* CWtpImageManagerBase::Instance()
{
    static CWtpImageManager manager;
    return &manager;
}

// width and height are filled in by WtpSetIconTargetOf when both are 0. A state other than normal
// for an id without a set returns FALSE. A state outside the five stores nothing but still returns
// TRUE when the set exists.
BOOL CWtpImageManagerBase::SetIcon(const CWtpImageManagerIconHandle& image, UINT id, int width, int height,
                                   int state)
{
    const CSize extent = image.GetExtent();
    const auto found = m_sets.find(id);
    const WtpSetIconTarget target =
        WtpSetIconTargetOf(image.IsEmpty(), extent.cx, extent.cy, width, height, found != m_sets.end(), state);
    if (target == wtpSetIconRefused)
        return FALSE;
    CWtpImageManagerIconSet* set = nullptr;
    if (target == wtpSetIconNewSet)
        set = m_sets[id] = new CWtpImageManagerIconSet(id, static_cast<CWtpImageManager*>(this));
    else
        set = found->second;
    switch (state) {
    case ImageNormal:
        set->SetIcon(image, width);
        break;
    case ImageDisabled:
        set->SetDisabledIcon(image, width);
        break;
    case ImageHot:
        set->SetHotIcon(image, width);
        break;
    case ImageChecked:
        set->SetCheckedIcon(image, width);
        break;
    case ImagePressed:
        set->SetPressedIcon(image, width);
        break;
    }
    return TRUE;
}

BOOL CWtpImageManagerBase::SetIconsFromImageList(HIMAGELIST list, const UINT* ids, int count, int width, int height,
                                                 int state)
{
    const int images = ImageList_GetImageCount(list);
    // Without ids, a count of 0 means every image in the list.
    if (!ids && count == 0)
        count = images;
    if (width == 0 && height == 0 && count > 0) {
        IMAGEINFO info{};
        if (ImageList_GetImageInfo(list, 0, &info)) {
            width = info.rcImage.right - info.rcImage.left;
            height = info.rcImage.bottom - info.rcImage.top;
        }
    }
    // A 0 id is skipped as in WtpDealStripIds. If the list runs out of images, FALSE is returned
    // with the earlier icons already set.
    const bool idsMatchImages = count == images;
    int next = 0;
    for (int i = 0; i < count; ++i) {
        if (ids && !idsMatchImages && ids[i] == 0)
            continue;
        HICON icon = ImageList_GetIcon(list, next++, 0);
        if (!icon)
            return FALSE;
        // SetIcon stores its own copy, so the extracted icon is destroyed right after it.
        SetIcon(CWtpImageManagerIconHandle(icon), ids ? ids[i] : static_cast<UINT>(i), width, height, state);
        DestroyIcon(icon);
    }
    return TRUE;
}

BOOL CWtpImageManagerBase::SetIconsFromBitmap(HBITMAP bitmap, const UINT* ids, int count, int width, int height,
                                              int state, BOOL alpha)
{
    BITMAP shape{};
    if (!bitmap || !GetObjectW(bitmap, sizeof shape, &shape))
        return FALSE;
    if (!WtpResolveStrip(shape.bmWidth, shape.bmHeight, count, width, height))
        return FALSE;
    if (!alpha) {
        HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 0, 1);
        if (!list)
            return FALSE;
        // The mask colour is m_clrMask when one is set, otherwise the strip's top-left pixel.
        const COLORREF mask = m_clrMask != 0xFFFFFFFF ? m_clrMask : CWtpImageManager::GetBitmapPixel(bitmap, 0, 0);
        ImageList_AddMasked(list, bitmap, mask);
        const BOOL done = SetIconsFromImageList(list, ids, count, width, height, state);
        ImageList_Destroy(list);
        return done;
    }
    // Alpha strips must divide exactly: a strip 160 wide with 16-wide icons gives 10 parts; 150
    // would be refused.
    if (shape.bmWidth % width != 0)
        return FALSE;
    const int parts = shape.bmWidth / width;
    std::vector<HBITMAP> pieces(static_cast<size_t>(parts), nullptr);
    if (!CWtpImageManager::SplitBitmap(bitmap, parts, pieces.data()))
        return FALSE;
    for (const WtpStripIcon& icon : WtpDealStripIds(ids, count, parts))
        SetIcon(CWtpImageManagerIconHandle(pieces[static_cast<size_t>(icon.part)]), icon.id, width, height, state);
    // The pieces are deleted once SetIcon has copied them.
    for (HBITMAP piece : pieces)
        DeleteObject(piece);
    return TRUE;
}

BOOL CWtpImageManagerBase::SetIcons(LPCWSTR resource, const UINT* ids, int count, int width, int height, int state)
{
    BOOL alpha = FALSE;
    // The loader reports through alpha whether the bitmap has an alpha channel, which selects the
    // image-list path or the strip-splitting path.
    HBITMAP bitmap = CWtpImageManager::LoadBitmap(resource, &alpha);
    if (!bitmap)
        return FALSE;
    const BOOL done = SetIconsFromBitmap(bitmap, ids, count, width, height, state, alpha);
    DeleteObject(bitmap);
    return done;
}

CWtpImageManagerIcon* CWtpImageManagerBase::GetImage(UINT id, int width)
{
    const auto found = m_sets.find(id);
    // GetImage falls back to the nearest width, while HasImage accepts only an exact match; 0 and
    // 1 still mean smallest and largest in both.
    return found == m_sets.end() ? nullptr : found->second->GetIcon(width, TRUE);
}

BOOL CWtpImageManagerBase::HasImage(UINT id, int width)
{
    const auto found = m_sets.find(id);
    return found != m_sets.end() && found->second->GetIcon(width, FALSE) != nullptr;
}

void CWtpImageManagerBase::RefreshAll()
{
    for (const auto& [id, set] : m_sets)
        set->RefreshAll();
}

void CWtpImageManagerBase::RemoveAll()
{
    for (const auto& [id, set] : m_sets)
        set->InternalRelease();
    m_sets.clear();
}

namespace {

// A null set gives an empty stored set.
WtpStoredIconSet StoredSet(const CWtpImageManagerIconSet* set)
{
    WtpStoredIconSet stored;
    if (set)
        for (const auto& [width, icon] : set->Icons())
            stored[width] = icon->Stored();
    return stored;
}

} // namespace

// Each id in sets replaces that id's whole set, dropping widths absent from the stored data; ids
// not in sets are left untouched.
void CWtpImageManagerBase::Restore(const WtpStoredIconSets& sets)
{
    for (const auto& [id, stored] : sets) {
        CWtpImageManagerIconSet*& set = m_sets[id];
        if (set)
            set->RemoveAll();
        else
            set = new CWtpImageManagerIconSet(id, static_cast<CWtpImageManager*>(this));
        for (const auto& [width, icon] : stored)
            set->CreateIcon(width)->Restore(icon);
    }
}

void CWtpImageManagerBase::DoPropExchange(CWtpPropExchange* exchange)
{
    WtpStoredIconSets sets;
    if (!exchange->IsLoading()) {
        for (const auto& [id, set] : m_sets)
            sets[id] = StoredSet(set);
        WtpExchangeIconSets(exchange, sets);
        return;
    }
    // Loading first removes every set, so ids missing from the archive end up with no images.
    RemoveAll();
    try {
        // The exception is passed on after the partial restore, so the caller still sees the
        // failure.
        WtpExchangeIconSets(exchange, sets);
    } catch (CException*) {
        // The sets read before the failure are kept.
        Restore(sets);
        throw;
    }
    Restore(sets);
}

// One id's set is exchanged through a section. When saving, the current set is written; when
// loading, whatever was read replaces that id's set.
void CWtpImageManagerBase::ExchangeIconSet(UINT id, CWtpPropExchange* section)
{
    const auto found = m_sets.find(id);
    WtpStoredIconSet stored = StoredSet(found == m_sets.end() ? nullptr : found->second);
    WtpExchangeIconSet(section, stored);
    if (section->IsLoading())
        Restore({{id, std::move(stored)}});
}

// The archive is wrapped as a property exchange, so it uses the same format as DoPropExchange.
void CWtpImageManagerBase::Serialize(CArchive& ar)
{
    CWtpPropExchangeArchive exchange(ar);
    DoPropExchange(&exchange);
}
