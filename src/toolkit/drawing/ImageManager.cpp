/*
 * Loads, inspects and converts bitmaps and icons, and draws them with alpha or a transparent
 * colour. The loaders first check the bytes of a resource or file for a PNG signature or a 32-bit
 * info header. They then route to the PNG decoder, to a hand-built DIB section for 32-bit
 * resources, or to LoadImageW. The pixel transforms read a bitmap as 32-bit DIB bits through
 * GetBitmapBits, mostly via DeriveBitmap. AlphaBlend and TransparentBlt use the msimg32 functions
 * in g_blits when present and allowed, and otherwise fall back to their Own versions.
 */
#include "toolkit/drawing/ImageManager.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "framework/AfxState.h"
#include "framework/CDC.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/SysApi.h"
#include "toolkit/drawing/AlphaPixels.h"
#include "toolkit/drawing/DrawHelpers.h"
#include "toolkit/drawing/DrawScopes.h"
#include "toolkit/drawing/GraphicBitmapPng.h"
#include "toolkit/drawing/ImageHeaders.h"

namespace {

// The two blit functions of "msimg32.dll", either of which may be missing.
class ImageBlitFunctions {
public:
    using AlphaBlendFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
    using TransparentBltFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);

    // A missing DLL or export leaves the pointer null, and a null pointer sends AlphaBlend or
    // TransparentBlt to their own versions.
    ImageBlitFunctions() : m_hModule(GetSysApi().LoadLibraryW(L"msimg32.dll")) {
        if (m_hModule) {
            alphaBlend = WtpGetProc<AlphaBlendFunction>(m_hModule, "AlphaBlend");
            transparentBlt = WtpGetProc<TransparentBltFunction>(m_hModule, "TransparentBlt");
        }
    }
    ~ImageBlitFunctions() {
        // The library is freed with the holder, after which its function pointers must not be
        // called.
        if (m_hModule)
            ::FreeLibrary(m_hModule);
    }
    ImageBlitFunctions(const ImageBlitFunctions&) = delete;
    ImageBlitFunctions& operator=(const ImageBlitFunctions&) = delete;

    AlphaBlendFunction alphaBlend = nullptr;
    TransparentBltFunction transparentBlt = nullptr;

private:
    HMODULE m_hModule;
};

CProcessLocal<ImageBlitFunctions> g_blits;

constexpr size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
// The header and room for three colour masks.
constexpr size_t kDescriptionSize = kInfoHeaderSize + 3 * sizeof(DWORD);
constexpr DWORD kSourceOverWithAlpha = 0x01FF0000;
const LPCWSTR kBitmapResource = MAKEINTRESOURCEW(2);  // RT_BITMAP

// The bytes of a resource, which stay valid while the module is loaded.
struct ResourceBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

bool FindResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, ResourceBytes& bytes) {
    const HRSRC resource = ::FindResourceW(module, name, type);
    const HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    // Each step runs only if the previous one succeeded, and the size is read only once the bytes
    // are locked, so a failed lookup answers false with an empty range.
    bytes.data = loaded ? static_cast<const uint8_t*>(::LockResource(loaded)) : nullptr;
    bytes.size = bytes.data ? ::SizeofResource(module, resource) : 0;
    return bytes.data != nullptr;
}

// Reads exactly count bytes from the start of a file opened without sharing.
bool ReadFileStart(LPCWSTR path, void* buffer, DWORD count) {
    // Share mode 0 refuses other openers, so a file that is already open elsewhere fails the
    // check.
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD read = 0;
    // A short read is failure, so a file smaller than count is never taken for an image of that
    // kind.
    const bool complete = ::ReadFile(file, buffer, count, &read, nullptr) && read == count;
    ::CloseHandle(file);
    return complete;
}

// What GetBitmapBits hands out, freed when it goes.
struct BitmapBits {
    PBITMAPINFO info = nullptr;
    LPBYTE bits = nullptr;
    UINT size = 0;
    // Both buffers come from malloc in GetBitmapBits. free on null does nothing, so an object
    // whose query failed releases nothing.
    ~BitmapBits() {
        std::free(info);
        std::free(bits);
    }
    int Width() const { return info->bmiHeader.biWidth; }
    // The height is made positive because a top-down DIB reports a negative height and a bottom-up
    // one a positive height.
    int Height() const { return std::abs(info->bmiHeader.biHeight); }
    const uint32_t* Pixels() const { return reinterpret_cast<const uint32_t*>(bits); }
};

// A new section described like the source's pixels, filled by fill from them.
HBITMAP DeriveBitmap(HBITMAP source, const std::function<void(const BitmapBits&, uint32_t*)>& fill) {
    // A memory DC compatible with the screen, with no bitmap selected, serves both GetDIBits and
    // CreateDIBSection.
    CWtpCompatibleDC memory(nullptr, static_cast<HBITMAP>(nullptr));
    BitmapBits pixels;
    if (!CWtpImageManager::GetBitmapBits(memory, source, pixels.info, pixels.bits, pixels.size))
        return nullptr;
    void* target = nullptr;
    // The new section uses the source's own description, so it has the same size, depth and row
    // order. fill runs only when the bits were mapped, and the handle is returned either way.
    const HBITMAP made = ::CreateDIBSection(memory, pixels.info, DIB_RGB_COLORS, &target, nullptr, 0);
    if (made && target)
        fill(pixels, static_cast<uint32_t*>(target));
    return made;
}

}  // namespace

HBITMAP CWtpImageManager::Create32BitDIBSection(HDC dc, int width, int height, LPBYTE* bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = kInfoHeaderSize;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    // bits may be null when the caller wants only the handle.
    if (bits)
        *bits = static_cast<LPBYTE>(pixels);
    return bitmap;
}

BOOL CWtpImageManager::IsAlphaBitmapFile(LPCWSTR path) {
    // The file header, whose content does not matter, then the info header.
    uint8_t headers[14 + kInfoHeaderSize];
    // Both headers must be read in full; after skipping the 14-byte file header, only the info
    // header's bit count is checked.
    return ReadFileStart(path, headers, sizeof headers) &&
           WtpBitmapHeaderBitCount(headers + 14, kInfoHeaderSize) == 32;
}

BOOL CWtpImageManager::IsPngFile(LPCWSTR path) {
    uint8_t signature[4];
    return ReadFileStart(path, signature, sizeof signature) && WtpHasPngSignature(signature, sizeof signature);
}

BOOL CWtpImageManager::IsPngResource(HMODULE module, LPCWSTR name) {
    ResourceBytes bytes;
    // PNG pictures are looked up under the resource type "PNG", not as bitmaps.
    return FindResourceBytes(module, name, L"PNG", bytes) && WtpHasPngSignature(bytes.data, bytes.size);
}

BOOL CWtpImageManager::IsAlphaBitmapResource(HMODULE module, LPCWSTR name) {
    ResourceBytes bytes;
    return FindResourceBytes(module, name, kBitmapResource, bytes) && WtpBitmapHeaderBitCount(bytes.data, bytes.size) == 32;
}

HBITMAP CWtpImageManager::LoadAlphaBitmap(HMODULE module, LPCWSTR name) {
    ResourceBytes bytes;
    WtpAlphaBitmapLayout layout;
    // The layout check ensures the pixel bytes lie inside the resource before anything is copied.
    if (!FindResourceBytes(module, name, kBitmapResource, bytes) || !WtpReadAlphaBitmapLayout(bytes.data, bytes.size, layout))
        return nullptr;
    // The header is copied into a zeroed buffer with room for three masks after it, so
    // CreateDIBSection gets a complete description to read.
    uint8_t description[kDescriptionSize] = {};
    std::memcpy(description, bytes.data, kInfoHeaderSize);
    auto* info = reinterpret_cast<BITMAPINFO*>(description);
    // biSizeImage is set from the checked layout rather than taken from the resource.
    info->bmiHeader.biSizeImage = static_cast<DWORD>(layout.pixelBytes);
    CWtpCompatibleDC memory(nullptr, static_cast<HBITMAP>(nullptr));
    void* pixels = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(memory, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap && pixels)
        std::memcpy(pixels, bytes.data + kInfoHeaderSize, layout.pixelBytes);
    return bitmap;
}

HBITMAP CWtpImageManager::LoadBitmapResource(HMODULE module, LPCWSTR name, BOOL* alpha) {
    // A PNG resource is decoded and its handle detached from png, so png's destructor does not
    // delete it.
    if (IsPngResource(module, name)) {
        CWtpGraphicBitmapPng png;
        // The resource is found again because IsPngResource keeps no handle.
        if (!png.LoadFromResource(module, ::FindResourceW(module, name, L"PNG")))
            return nullptr;
        if (alpha)
            *alpha = png.m_bAlpha;
        return static_cast<HBITMAP>(png.Detach());
    }
    const BOOL isAlpha = IsAlphaBitmapResource(module, name);
    if (alpha)
        *alpha = isAlpha;
    // Anything but a 32-bit bitmap resource goes to LoadImageW without LR_CREATEDIBSECTION, which
    // makes a device-dependent bitmap.
    if (isAlpha)
        return LoadAlphaBitmap(module, name);
    return static_cast<HBITMAP>(::LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE));
}

HBITMAP CWtpImageManager::LoadBitmap(LPCWSTR name, BOOL* alpha) {
    return LoadBitmapResource(AfxGetResourceHandle(), name, alpha);
}

HBITMAP CWtpImageManager::LoadBitmapFile(LPCWSTR path, BOOL* alpha) {
    if (IsPngFile(path)) {
        CWtpGraphicBitmapPng png;
        if (!png.LoadFromFile(path))
            return nullptr;
        if (alpha)
            *alpha = png.m_bAlpha;
        return static_cast<HBITMAP>(png.Detach());
    }
    const BOOL isAlpha = IsAlphaBitmapFile(path);
    if (alpha)
        *alpha = isAlpha;
    // A 32-bit file is loaded as a DIB section so its alpha bytes are kept; other files load as
    // device-dependent bitmaps.
    const UINT flags = isAlpha ? LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE : LR_LOADFROMFILE | LR_DEFAULTSIZE;
    return static_cast<HBITMAP>(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, flags));
}

BOOL CWtpImageManager::GetBitmapBits(HDC dc, HBITMAP bitmap, PBITMAPINFO& info, LPBYTE& bits, UINT& size) {
    uint8_t description[kDescriptionSize] = {};
    auto* query = reinterpret_cast<BITMAPINFO*>(description);
    query->bmiHeader.biSize = kInfoHeaderSize;
    // The first GetDIBits call, with no bits buffer, only fills in the header, and any depth other
    // than 32 bits per pixel is refused.
    if (!::GetDIBits(dc, bitmap, 0, 0, nullptr, query, DIB_RGB_COLORS) || query->bmiHeader.biBitCount != 32)
        return FALSE;
    const uint64_t width = static_cast<uint64_t>(std::abs(query->bmiHeader.biWidth));
    const uint64_t height = static_cast<uint64_t>(std::abs(query->bmiHeader.biHeight));
    // The byte count is computed in 64 bits and capped at UINT32_MAX so it fits the UINT it is
    // stored in. A zero width or height is refused.
    const uint64_t byteCount = width * height * 4;
    if (byteCount == 0 || byteCount > UINT32_MAX)
        return FALSE;
    // On success the caller owns both buffers and must release them with std::free. On failure
    // both are freed here and the out-pointers set to null.
    info = static_cast<PBITMAPINFO>(std::malloc(kDescriptionSize));
    bits = static_cast<LPBYTE>(std::malloc(byteCount));
    if (info && bits) {
        std::memcpy(info, description, kDescriptionSize);
        // The second call writes every row in the format info still describes, 32 bits per pixel.
        if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits, info, DIB_RGB_COLORS)) {
            size = static_cast<UINT>(byteCount);
            return TRUE;
        }
    }
    std::free(info);
    std::free(bits);
    info = nullptr;
    bits = nullptr;
    return FALSE;
}

HBITMAP CWtpImageManager::CopyAlphaBitmap(HBITMAP bitmap) {
    return DeriveBitmap(bitmap, [](const BitmapBits& source, uint32_t* target) {
        // source.size bytes fit the target, because the section was made from the same
        // description.
        std::memcpy(target, source.bits, source.size);
    });
}

HBITMAP CWtpImageManager::MirrorBitmap(HBITMAP bitmap) {
    return DeriveBitmap(bitmap, [](const BitmapBits& source, uint32_t* target) {
        WtpMirrorPixels(source.Pixels(), target, source.Width(), source.Height());
    });
}

HBITMAP CWtpImageManager::PreMultiplyAlphaBitmap(HBITMAP bitmap, BOOL* usesAlpha) {
    return DeriveBitmap(bitmap, [usesAlpha](const BitmapBits& source, uint32_t* target) {
        // The lambda works on a local flag started from *usesAlpha and writes it back. A null
        // usesAlpha passes null on to WtpPremultiplyPixels.
        bool flag = usesAlpha && *usesAlpha;
        WtpPremultiplyPixels(source.Pixels(), target, source.size / 4, usesAlpha ? &flag : nullptr);
        if (usesAlpha)
            *usesAlpha = flag;
    });
}

BOOL CWtpImageManager::SplitBitmap(HBITMAP bitmap, int count, HBITMAP* parts) {
    if (count <= 0 || !parts)
        return FALSE;
    CWtpCompatibleDC memory(nullptr, static_cast<HBITMAP>(nullptr));
    BitmapBits pixels;
    if (!GetBitmapBits(memory, bitmap, pixels.info, pixels.bits, pixels.size))
        return FALSE;
    const int width = pixels.Width();
    // Only an exact split is allowed: width 96 with count 6 gives six 16-pixel parts, while width
    // 100 with count 6 fails before anything is created.
    if (width % count != 0)
        return FALSE;
    // Editing the shared description makes each part a section of the narrower width, with the
    // same height and depth.
    pixels.info->bmiHeader.biWidth /= count;
    pixels.info->bmiHeader.biSizeImage = pixels.size / count;
    std::vector<uint32_t*> targets(count);
    for (int i = 0; i < count; ++i) {
        void* target = nullptr;
        parts[i] = ::CreateDIBSection(memory, pixels.info, DIB_RGB_COLORS, &target, nullptr, 0);
        if (!parts[i] || !target) {
            // A failed part deletes every part made so far, slot i included, and sets them to
            // null, so the caller holds nothing.
            for (int made = 0; made <= i; ++made) {
                if (parts[made])
                    ::DeleteObject(parts[made]);
                parts[made] = nullptr;
            }
            return FALSE;
        }
        targets[i] = static_cast<uint32_t*>(target);
    }
    return WtpSplitPixels(pixels.Pixels(), width, pixels.Height(), count, targets.data());
}

CSize CWtpImageManager::GetIconSize(HICON icon) {
    ICONINFO info{};
    // GetIconInfo creates the mask and colour bitmaps it hands out; they are deleted below once
    // the size is read.
    if (!icon || !::GetIconInfo(icon, &info))
        return CSize(0, 0);
    // For example, a monochrome 32 by 32 icon has a 32 by 64 mask, which gives 32 by 32.
    BITMAP mask{};
    ::GetObjectW(info.hbmMask, sizeof mask, &mask);
    // A monochrome icon keeps both halves in its mask.
    const CSize size(mask.bmWidth, info.hbmColor ? mask.bmHeight : mask.bmHeight / 2);
    ::DeleteObject(info.hbmMask);
    if (info.hbmColor)
        ::DeleteObject(info.hbmColor);
    return size;
}

HICON CWtpImageManager::ScaleIcon(HICON icon, int width, int height, int newWidth) {
    if (newWidth == 0 || (width == 0 && height == 0))
        return nullptr;
    if (newWidth == width)
        return ::CopyIcon(icon);
    // The height keeps the aspect ratio: 16 by 12 scaled to width 32 gives MulDiv(12, 32, 16) =
    // 24.
    const int newHeight = ::MulDiv(height, newWidth, width);
    HIMAGELIST list = ::ImageList_Create(newWidth, newHeight, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (!list)
        return nullptr;
    HICON scaled = nullptr;
    // Adding the icon to a list of the new size scales it, and ImageList_GetIcon answers a new
    // icon for the caller. The list is destroyed either way.
    if (::ImageList_ReplaceIcon(list, -1, icon) >= 0)
        scaled = ::ImageList_GetIcon(list, 0, 0);
    ::ImageList_Destroy(list);
    return scaled;
}

COLORREF CWtpImageManager::GetBitmapPixel(HBITMAP bitmap, int x, int y) {
    // The bitmap is selected only for the read and put back when dc goes out of scope.
    CWtpCompatibleDC dc(nullptr, bitmap);
    return ::GetPixel(dc, x, y);
}

BOOL CWtpImageManager::AlphaBlend(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect) {
    const CWtpOSVersionInfo* version = CWtpOSVersionInfo::Instance();
    const auto system = g_blits->alphaBlend;
    // Before NT 5 the system blend reads only from a source origin of 0,0;
    // on Windows 9x it cannot blend onto a right-to-left device.
    const bool ownBlend = !system || (CWtpDrawHelpers::IsContextRTL(dest) && version->IsWin9x()) ||
                          (!version->IsWin2KOrGreater() && (sourceRect.left != 0 || sourceRect.top != 0));
    if (ownBlend)
        return OwnAlphaBlend(dest, destRect, source, sourceRect);
    BLENDFUNCTION blend;
    static_assert(sizeof blend == sizeof kSourceOverWithAlpha);
    std::memcpy(&blend, &kSourceOverWithAlpha, sizeof blend);
    return system(dest, destRect.left, destRect.top, destRect.Width(), destRect.Height(), source, sourceRect.left,
                  sourceRect.top, sourceRect.Width(), sourceRect.Height(), blend);
}

BOOL CWtpImageManager::OwnAlphaBlend(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect) {
    const bool sourceRtl = CWtpDrawHelpers::IsContextRTL(source) != FALSE;
    // The direction of each DC decides below which pixels are read mirrored.
    const bool destRtl = CWtpDrawHelpers::IsContextRTL(dest) != FALSE;
    const int width = destRect.Width();
    const int height = destRect.Height();
    CDC target;
    target.Attach(dest);
    LPBYTE sourceBits = nullptr;
    LPBYTE destBits = nullptr;
    LPBYTE resultBits = nullptr;
    CBitmap stretched, under, result;
    // Three 32-bit sections of the destination size hold the source stretched to that size, a copy
    // of what lies under it, and the result.
    stretched.Attach(Create32BitDIBSection(dest, width, height, &sourceBits));
    under.Attach(Create32BitDIBSection(dest, width, height, &destBits));
    result.Attach(Create32BitDIBSection(dest, width, height, &resultBits));
    // If any section has no bits, the function returns before anything is drawn.
    if (!sourceBits || !destBits || !resultBits)
        return FALSE;
    CWtpCompatibleDC sourceCopy(&target, &stretched);
    CWtpCompatibleDC destCopy(&target, &under);
    CWtpCompatibleDC blended(&target, &result);
    // The memory DCs are set left-to-right, which the mirrored reads below assume.
    for (HDC memory : {sourceCopy.GetSafeHdc(), destCopy.GetSafeHdc(), blended.GetSafeHdc()})
        CWtpDrawHelpers::SetContextRTL(memory, 0);
    ::SetStretchBltMode(sourceCopy, COLORONCOLOR);
    // The COLORONCOLOR mode set above makes each stretched pixel a copy of one source pixel, so
    // alpha bytes are not combined with other pixels.
    if (!::StretchBlt(sourceCopy, 0, 0, width, height, source, sourceRect.left, sourceRect.top, sourceRect.Width(),
                      sourceRect.Height(), SRCCOPY) ||
        !::BitBlt(destCopy, 0, 0, width, height, dest, destRect.left, destRect.top, SRCCOPY))
        return FALSE;
    ::GdiFlush();
    // GdiFlush above makes pending GDI drawing reach the section memory before that memory is read
    // directly.
    BITMAP shapes[3];
    const CBitmap* bitmaps[] = {&stretched, &under, &result};
    for (int i = 0; i < 3; ++i) {
        // Every section must be a single-plane 32-bit DIB of the first one's size with mapped
        // bits, or the blend is not attempted.
        if (!bitmaps[i]->GetBitmap(&shapes[i]) || shapes[i].bmBitsPixel != 32 || shapes[i].bmPlanes != 1 ||
            !shapes[i].bmBits || shapes[i].bmWidth != shapes[0].bmWidth || shapes[i].bmHeight != shapes[0].bmHeight)
            return FALSE;
    }
    // The copy of a right-to-left destination comes mirrored, so it is read
    // mirrored; the result goes back unmirrored, so the source is read
    // mirrored too, as the system's blend mirrors a picture drawn onto a
    // right-to-left device (a right-to-left source came mirrored already).
    WtpBlendPixels(reinterpret_cast<const uint32_t*>(sourceBits), sourceRtl != destRtl,
                   reinterpret_cast<const uint32_t*>(destBits), destRtl, reinterpret_cast<uint32_t*>(resultBits), width,
                   height);
    return ::BitBlt(dest, destRect.left, destRect.top, width, height, blended, 0, 0,
                    destRtl ? SRCCOPY | NOMIRRORBITMAP : SRCCOPY);
}

BOOL CWtpImageManager::TransparentBlt(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect,
                                      COLORREF transparent) {
    const auto system = g_blits->transparentBlt;
    // The system TransparentBlt is used only on Windows 2000 or later; earlier systems go to the
    // mask-based version.
    if (system && CWtpOSVersionInfo::Instance()->IsWin2KOrGreater())
        return system(dest, destRect.left, destRect.top, destRect.Width(), destRect.Height(), source, sourceRect.left,
                      sourceRect.top, sourceRect.Width(), sourceRect.Height(), transparent);
    return OwnTransparentBlt(dest, destRect, source, sourceRect, transparent);
}

BOOL CWtpImageManager::OwnTransparentBlt(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect,
                                         COLORREF transparent) {
    // With a white background and black text on dest, the monochrome mask blits as white where
    // pixels are transparent and black elsewhere.
    const COLORREF oldBack = ::SetBkColor(dest, RGB(255, 255, 255));
    const COLORREF oldText = ::SetTextColor(dest, RGB(0, 0, 0));
    const int width = sourceRect.Width();
    const int height = sourceRect.Height();
    CDC target;
    target.Attach(dest);
    CBitmap colour, mask;
    // The colour copy matches the destination's format, while the mask is a 1-bit bitmap made
    // independently of any DC.
    BOOL ok = colour.CreateCompatibleBitmap(&target, width, height) && mask.CreateBitmap(width, height, 1, 1, nullptr);
    {
        // The block ends the memory DCs, deselecting colour and mask, before dest's colours are
        // restored.
        CWtpCompatibleDC colourDC(&target, &colour);
        CWtpCompatibleDC maskDC(&target, &mask);
        ok = ok && colourDC.GetSafeHdc() && maskDC.GetSafeHdc() &&
             ::BitBlt(colourDC, 0, 0, width, height, source, sourceRect.left, sourceRect.top, SRCCOPY);
        // Pixels of the transparent colour become 1 in the mask.
        if (ok) {
            ::SetBkColor(colourDC, transparent);
            ok = ::BitBlt(maskDC, 0, 0, width, height, colourDC, 0, 0, SRCCOPY);
        }
        // The transparent pixels of the copy become black, so ORing it leaves
        // the destination there.
        if (ok && transparent != RGB(0, 0, 0)) {
            ::SetBkColor(colourDC, RGB(0, 0, 0));
            ::SetTextColor(colourDC, RGB(255, 255, 255));
            // Mask bits of 1 take the black background and bits of 0 the white text colour, so
            // SRCAND zeroes only the transparent pixels.
            ok = ::BitBlt(colourDC, 0, 0, width, height, maskDC, 0, 0, SRCAND);
        }
        // Same-size copies use BitBlt; otherwise both passes stretch the source-sized bitmaps to
        // destRect.
        const bool sameSize = destRect.Width() == width && destRect.Height() == height;
        auto put = [&](HDC from, DWORD rop) {
            return sameSize ? ::BitBlt(dest, destRect.left, destRect.top, width, height, from, 0, 0, rop)
                            : ::StretchBlt(dest, destRect.left, destRect.top, destRect.Width(), destRect.Height(), from,
                                           0, 0, width, height, rop);
        };
        // The mask clears the opaque pixels of dest and keeps the transparent ones, then ORing the
        // colour copy paints the opaque pixels in.
        ok = ok && put(maskDC, SRCAND) && put(colourDC, SRCPAINT);
    }
    ::SetBkColor(dest, oldBack);
    ::SetTextColor(dest, oldText);
    return ok;
}

BOOL CWtpImageManager::AlphaBlendBitmap(HDC dest, HBITMAP bitmap, int x, int y, int width, int height, int sourceX,
                                        int sourceY, int sourceWidth, int sourceHeight) {
    // A source size of 0 by 0 means the source area matches the destination size, so nothing is
    // stretched.
    if (sourceWidth == 0 && sourceHeight == 0) {
        sourceWidth = width;
        sourceHeight = height;
    }
    CDC target;
    target.Attach(dest);
    // The bitmap is selected into a memory DC compatible with dest for the blend and deselected
    // when memory goes out of scope.
    CWtpCompatibleDC memory(&target, bitmap);
    return AlphaBlend(dest, CRect(x, y, x + width, y + height), memory,
                      CRect(sourceX, sourceY, sourceX + sourceWidth, sourceY + sourceHeight));
}
