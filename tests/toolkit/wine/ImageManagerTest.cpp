// The image utilities under Wine's null driver on files written from the
// drawing resource module's pictures and on that module itself: 32-bit,
// 24-bit and cut-short bitmaps, PNG pictures with and without alpha; the
// own blits against msimg32's.
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "PixelCompare.h"
#include "VersionRecordSwap.h"
#include "framework/AfxState.h"
#include "toolkit/drawing/GraphicBitmapPng.h"
#include "toolkit/drawing/ImageManager.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Resource type 2 is the standard RT_BITMAP. Such a resource holds the bitmap info header and
// pixels, but no file header.
const LPCWSTR kBitmapType = MAKEINTRESOURCEW(2);

// Loaded once, through the function-local static, and kept for the whole run. Every call still
// checks it.
HMODULE Pictures() {
    static const HMODULE module = ::LoadLibraryW(L"toolkit_drawing_resources.dll");
    CHECK(module != nullptr);
    return module;
}

// Copies the resource's bytes out. The length comes from SizeofResource, so the copy covers
// exactly the resource.
Bytes ResourceData(LPCWSTR name, LPCWSTR type) {
    const HRSRC resource = ::FindResourceW(Pictures(), name, type);
    const auto* data = static_cast<const uint8_t*>(::LockResource(::LoadResource(Pictures(), resource)));
    return Bytes(data, data + ::SizeofResource(Pictures(), resource));
}

// A bitmap file: the 14-byte file header before a bitmap resource's bytes.
Bytes BitmapFile(LPCWSTR name) {
    // The size field counts the header too. For example, a 100-byte resource gives 114, written
    // little-endian as 0x72, 0, 0, 0.
    const Bytes resource = ResourceData(name, kBitmapType);
    const DWORD size = static_cast<DWORD>(14 + resource.size());
    Bytes file{'B', 'M'};
    // The order follows BITMAPFILEHEADER: file size, the two zero reserved words, then the pixel
    // offset. 54 is 14 plus a 40-byte info header, which assumes no colour table sits before the
    // pixels.
    for (DWORD value : {size, DWORD{0}, DWORD{54}})
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    file.insert(file.end(), resource.begin(), resource.end());
    return file;
}

// A Windows path as a value (the C++ library's wide strings assume 4-byte
// characters, Winelib's are 2 bytes).
class TemporaryPath {
public:
    // GetTempPathW's folder ends with a backslash, so the name is appended directly.
    explicit TemporaryPath(const char16_t* name) {
        WCHAR folder[MAX_PATH];
        ::GetTempPathW(MAX_PATH, folder);
        m_path = reinterpret_cast<const char16_t*>(folder);
        m_path += name;
    }
    LPCWSTR c_str() const { return reinterpret_cast<LPCWSTR>(m_path.c_str()); }

private:
    // A u16string so that c_str() yields 2-byte characters that can be passed on as LPCWSTR.
    std::u16string m_path;
};

// CREATE_ALWAYS replaces an earlier file, so a name such as drawing-broken.png can be rewritten
// for each case.
TemporaryPath WriteTemporary(const char16_t* name, const Bytes& bytes) {
    const TemporaryPath path(name);
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // Returned so the caller can hand the same path to the loaders.
    return path;
}

// The BITMAP starts zeroed, so a handle GetObjectW cannot read gives 0.
int BitsPerPixel(HBITMAP bitmap) {
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    return info.bmBitsPixel;
}

// A 32-bit section of the given pixels (0xAARRGGBB), rows top-down.
HBITMAP Section(int width, int height, const std::vector<uint32_t>& pixels) {
    LPBYTE bits = nullptr;
    // The negative height makes the section top-down, so pixels[i] lands at x = i % width, y = i /
    // width. The vector must hold width * height values.
    const HBITMAP bitmap = CWtpImageManager::Create32BitDIBSection(nullptr, width, -height, &bits);
    CHECK(bits != nullptr);
    std::copy(pixels.begin(), pixels.end(), reinterpret_cast<uint32_t*>(bits));
    return bitmap;
}

// A positive height gives a bottom-up 24-bit DIB, which the 32-bit-only functions are expected to
// reject.
HBITMAP Section24(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    return ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// A bitmap selected into a memory DC for as long as the object lives.
class SelectedBitmap {
public:
    // Members are set up in declaration order, so the DC exists before SelectObject runs on it.
    explicit SelectedBitmap(HBITMAP bitmap)
        : m_dc(::CreateCompatibleDC(nullptr)), m_bitmap(bitmap), m_old(::SelectObject(m_dc, bitmap)) {}
    // The old bitmap goes back into the DC first, because GDI does not delete a bitmap that is
    // still selected into a DC.
    ~SelectedBitmap() {
        ::SelectObject(m_dc, m_old);
        ::DeleteDC(m_dc);
        ::DeleteObject(m_bitmap);
    }
    // Not copyable, so the DC and the bitmap are released exactly once.
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    HDC Dc() const { return m_dc; }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

// Standard reflected CRC-32 (polynomial 0xEDB88320, all-ones start, final inversion), as PNG
// chunks use.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The PNG picture with its header claiming width x height (checksum kept valid).
Bytes Resized(Bytes png, uint32_t width, uint32_t height) {
    // Past the 8-byte signature, the IHDR length and type fill bytes 8 to 15. Width and height
    // follow big-endian at 16 and 20. For example, 5000 becomes 00 00 13 88.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers the 4-byte type plus the 13 bytes of IHDR data, starting at byte 12. It is
    // stored at 29, right after the data.
    const uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return png;
}

// The 4-byte file is too short for any header, and the last path does not exist. Both must answer
// false rather than fail.
WINE_TEST(FileTestsReadOnlyTheHeaders) {
    const TemporaryPath alpha = WriteTemporary(u"drawing-alpha32.bmp", BitmapFile(L"ALPHA32"));
    const TemporaryPath rgb = WriteTemporary(u"drawing-rgb24.bmp", BitmapFile(L"RGB24"));
    const TemporaryPath png = WriteTemporary(u"drawing-rgba.png", ResourceData(L"RGBA", L"PNG"));
    const TemporaryPath tiny = WriteTemporary(u"drawing-tiny.bmp", Bytes{'B', 'M', 0, 0});
    CHECK(CWtpImageManager::IsAlphaBitmapFile(alpha.c_str()));
    CHECK(!CWtpImageManager::IsAlphaBitmapFile(rgb.c_str()));
    CHECK(!CWtpImageManager::IsAlphaBitmapFile(png.c_str()));
    CHECK(!CWtpImageManager::IsAlphaBitmapFile(tiny.c_str()));
    CHECK(!CWtpImageManager::IsAlphaBitmapFile(L"C:\\no\\such\\file.bmp"));
    CHECK(CWtpImageManager::IsPngFile(png.c_str()));
    CHECK(!CWtpImageManager::IsPngFile(alpha.c_str()));
    CHECK(!CWtpImageManager::IsPngFile(tiny.c_str()));
}

// bitsPerPixel 0 skips the depth check for the 24-bit bitmap file.
WINE_TEST(FilesLoadWithTheirAlphaFlag) {
    struct Case {
        const char16_t* file;
        Bytes bytes;
        BOOL alpha;
        int bitsPerPixel;
    };
    const Case cases[] = {
        {u"drawing-alpha32.bmp", BitmapFile(L"ALPHA32"), TRUE, 32},
        {u"drawing-rgb24.bmp", BitmapFile(L"RGB24"), FALSE, 0},
        {u"drawing-rgba.png", ResourceData(L"RGBA", L"PNG"), TRUE, 32},
        {u"drawing-rgb.png", ResourceData(L"RGB", L"PNG"), FALSE, 24},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so the check proves LoadBitmapFile wrote
        // it.
        BOOL alpha = !c.alpha;
        // The temporary path lives until the end of the full expression, so c_str() stays valid
        // during the call.
        const HBITMAP bitmap = CWtpImageManager::LoadBitmapFile(WriteTemporary(c.file, c.bytes).c_str(), &alpha);
        CHECK(bitmap != nullptr);
        CHECK_EQ(c.alpha, alpha);
        if (c.bitsPerPixel)
            CHECK_EQ(c.bitsPerPixel, BitsPerPixel(bitmap));
        ::DeleteObject(bitmap);
    }
}

// Four cases: cut after 40 bytes, a bad data checksum, only the signature plus one byte, and a
// header claiming 5000 x 5000.
WINE_TEST(BrokenPngFilesGiveNoBitmap) {
    const Bytes good = ResourceData(L"RGB", L"PNG");
    Bytes corrupt = good;
    corrupt[corrupt.size() - 20] ^= 0xFF;  // inside the image data: its checksum fails
    const Bytes cases[] = {
        Bytes(good.begin(), good.begin() + 40),
        corrupt,
        Bytes(good.begin(), good.begin() + 9),
        Resized(good, 5000, 5000),  // 25 million pixels, above the limit
    };
    for (const Bytes& bytes : cases) {
        const TemporaryPath path = WriteTemporary(u"drawing-broken.png", bytes);
        CWtpGraphicBitmapPng png;
        // Set first, so the check below shows that a failed load clears it.
        png.m_bAlpha = TRUE;
        CHECK(!png.LoadFromFile(path.c_str()));
        CHECK(png.GetSafeHandle() == nullptr);
        CHECK(!png.m_bAlpha);
        CHECK(CWtpImageManager::LoadBitmapFile(path.c_str()) == nullptr);
    }
    CWtpGraphicBitmapPng png;
    CHECK(!png.LoadFromFile(L"C:\\no\\such\\picture.png"));
}

// NINE counts as PNG although it holds only 9 bytes. SHORT32 counts as an alpha bitmap although it
// is short. So these tests look at headers only.
WINE_TEST(ResourceTests) {
    CHECK(CWtpImageManager::IsPngResource(Pictures(), L"RGBA"));
    CHECK(CWtpImageManager::IsPngResource(Pictures(), L"NINE"));
    CHECK(!CWtpImageManager::IsPngResource(Pictures(), L"ALPHA32"));
    CHECK(CWtpImageManager::IsAlphaBitmapResource(Pictures(), L"ALPHA32"));
    CHECK(CWtpImageManager::IsAlphaBitmapResource(Pictures(), L"SHORT32"));
    CHECK(!CWtpImageManager::IsAlphaBitmapResource(Pictures(), L"RGB24"));
    CHECK(!CWtpImageManager::IsAlphaBitmapResource(Pictures(), L"MISSING"));
}

WINE_TEST(ResourcesLoadWithTheirAlphaFlag) {
    // One flag serves every load, and the expected values alternate (TRUE, FALSE, TRUE, FALSE), so
    // a load that left it untouched would fail a check.
    BOOL alpha = FALSE;
    const HBITMAP alpha32 = CWtpImageManager::LoadBitmapResource(Pictures(), L"ALPHA32", &alpha);
    CHECK(alpha);
    CHECK_EQ(32, BitsPerPixel(alpha32));
    // Bottom-up: the first row of the resource is the picture's bottom row.
    CHECK_EQ(static_cast<unsigned>(RGB(0, 0, 255)),
             static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(alpha32, 0, 1)));
    CHECK_EQ(static_cast<unsigned>(RGB(255, 255, 255)),
             static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(alpha32, 3, 0)));
    ::DeleteObject(alpha32);

    const HBITMAP rgb24 = CWtpImageManager::LoadBitmapResource(Pictures(), L"RGB24", &alpha);
    CHECK(rgb24 != nullptr);
    CHECK(!alpha);
    ::DeleteObject(rgb24);

    const HBITMAP rgba = CWtpImageManager::LoadBitmapResource(Pictures(), L"RGBA", &alpha);
    CHECK(alpha);
    CHECK_EQ(32, BitsPerPixel(rgba));
    CHECK_EQ(static_cast<unsigned>(RGB(255, 0, 0)), static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(rgba, 0, 0)));
    CHECK_EQ(static_cast<unsigned>(RGB(0, 255, 0)), static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(rgba, 3, 1)));
    ::DeleteObject(rgba);

    const HBITMAP rgb = CWtpImageManager::LoadBitmapResource(Pictures(), L"RGB", &alpha);
    CHECK(!alpha);
    CHECK_EQ(24, BitsPerPixel(rgb));
    CHECK_EQ(static_cast<unsigned>(RGB(0, 0, 255)), static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(rgb, 2, 1)));
    ::DeleteObject(rgb);

    // From the application's resource module.
    const HINSTANCE previous = AfxGetResourceHandle();
    // Put back before the check, so later tests see the earlier resource handle whatever the
    // result.
    AfxSetResourceHandle(Pictures());
    const HBITMAP loaded = CWtpImageManager::LoadBitmap(L"RGBA", &alpha);
    AfxSetResourceHandle(previous);
    CHECK(loaded != nullptr);
    ::DeleteObject(loaded);
}

WINE_TEST(ShortOrTinyResourcesGiveNoBitmap) {
    // A 32-bit bitmap one row short of its header's size.
    CHECK(CWtpImageManager::LoadAlphaBitmap(Pictures(), L"SHORT32") == nullptr);
    BOOL alpha = FALSE;
    CHECK(CWtpImageManager::LoadBitmapResource(Pictures(), L"SHORT32", &alpha) == nullptr);
    // A PNG resource of 9 bytes.
    CHECK(CWtpImageManager::LoadBitmapResource(Pictures(), L"NINE", &alpha) == nullptr);
    // After two failed loads, the same object must still load RGBA and report alpha.
    CWtpGraphicBitmapPng png;
    CHECK(!png.LoadFromResource(Pictures(), ::FindResourceW(Pictures(), L"NINE", L"PNG")));
    CHECK(!png.LoadFromResource(Pictures(), nullptr));
    CHECK(png.LoadFromResource(Pictures(), ::FindResourceW(Pictures(), L"RGBA", L"PNG")));
    CHECK(png.m_bAlpha);
}

WINE_TEST(CopyMirrorAndPremultiply) {
    // 0xAARRGGBB: opaque blue, half-transparent white, fully transparent white, opaque dark blue.
    const std::vector<uint32_t> pixels{0xFF0000FF, 0x80FFFFFF, 0x00FFFFFF, 0xFF102030};
    const HBITMAP source = Section(4, 1, pixels);
    const HBITMAP copy = CWtpImageManager::CopyAlphaBitmap(source);
    const HBITMAP mirror = CWtpImageManager::MirrorBitmap(source);
    for (int x = 0; x < 4; ++x) {
        CHECK_EQ(static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(source, x, 0)),
                 static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(copy, x, 0)));
        // Mirroring swaps x with 3 - x in the 4-wide row.
        CHECK_EQ(static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(source, 3 - x, 0)),
                 static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(mirror, x, 0)));
    }
    BOOL usesAlpha = FALSE;
    const HBITMAP premultiplied = CWtpImageManager::PreMultiplyAlphaBitmap(source, &usesAlpha);
    CHECK(usesAlpha);
    // Pixel 1 has alpha 128 and channels 255; premultiplied, that gives 255 * 128 / 255 = 128 in
    // each channel.
    CHECK_EQ(static_cast<unsigned>(RGB(128, 128, 128)),
             static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(premultiplied, 1, 0)));
    // Alpha 0 zeroes every channel.
    CHECK_EQ(0u, static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(premultiplied, 2, 0)));
    for (HBITMAP bitmap : {source, copy, mirror, premultiplied})
        ::DeleteObject(bitmap);

    // Opaque, then only transparent: the alpha does not matter and the
    // colours stay as they were.
    const HBITMAP holes = Section(2, 1, {0xFF102030, 0x00FFFFFF});
    usesAlpha = FALSE;
    const HBITMAP kept = CWtpImageManager::PreMultiplyAlphaBitmap(holes, &usesAlpha);
    CHECK(!usesAlpha);
    CHECK_EQ(static_cast<unsigned>(RGB(255, 255, 255)), static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(kept, 1, 0)));
    ::DeleteObject(holes);
    ::DeleteObject(kept);
}

// Each 32-bit operation must reject the 24-bit section. GetBitmapBits must also leave its outputs
// null.
WINE_TEST(TwentyFourBitBitmapsGiveNull) {
    const HBITMAP bitmap = Section24(4, 2);
    CHECK(CWtpImageManager::CopyAlphaBitmap(bitmap) == nullptr);
    CHECK(CWtpImageManager::MirrorBitmap(bitmap) == nullptr);
    CHECK(CWtpImageManager::PreMultiplyAlphaBitmap(bitmap) == nullptr);
    HBITMAP parts[2] = {};
    CHECK(!CWtpImageManager::SplitBitmap(bitmap, 2, parts));
    PBITMAPINFO info = nullptr;
    LPBYTE bits = nullptr;
    UINT size = 0;
    HDC dc = ::CreateCompatibleDC(nullptr);
    CHECK(!CWtpImageManager::GetBitmapBits(dc, bitmap, info, bits, size));
    CHECK(info == nullptr && bits == nullptr);
    ::DeleteDC(dc);
    ::DeleteObject(bitmap);
}

// The blue byte numbers the pixels: row 0 holds 1 to 4, row 1 holds 5 to 8. Halves of width 2 give
// parts[1] (0,0) = 3 and parts[0] (1,1) = 6.
WINE_TEST(SplitIntoEqualParts) {
    const HBITMAP source = Section(4, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006,
                                          0xFF000007, 0xFF000008});
    HBITMAP parts[2] = {};
    CHECK(CWtpImageManager::SplitBitmap(source, 2, parts));
    BITMAP info{};
    ::GetObjectW(parts[1], sizeof info, &info);
    CHECK_EQ(2, static_cast<int>(info.bmWidth));
    CHECK_EQ(2, static_cast<int>(info.bmHeight));
    // COLORREF keeps blue in its high byte, so the section's 0xFF000003 reads back as RGB(0, 0,
    // 3).
    CHECK_EQ(static_cast<unsigned>(RGB(0, 0, 3)), static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(parts[1], 0, 0)));
    CHECK_EQ(static_cast<unsigned>(RGB(0, 0, 6)), static_cast<unsigned>(CWtpImageManager::GetBitmapPixel(parts[0], 1, 1)));
    for (HBITMAP part : parts)
        ::DeleteObject(part);
    HBITMAP three[3] = {};
    // Four columns do not split into three equal parts. The call fails and leaves the array empty.
    CHECK(!CWtpImageManager::SplitBitmap(source, 3, three));
    CHECK(three[0] == nullptr);
    ::DeleteObject(source);
}

WINE_TEST(IconsScaleToTheNewWidth) {
    std::vector<uint32_t> red(16 * 16, 0xFFFF0000);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = Section(16, 16, red);
    info.hbmMask = ::CreateBitmap(16, 16, 1, 1, nullptr);
    const HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    CHECK(CWtpImageManager::GetIconSize(icon) == CSize(16, 16));

    // The result is 32 x 32 from the 16 x 16 original: a new width of 32 with the height keeping
    // the ratio.
    const HICON large = CWtpImageManager::ScaleIcon(icon, 16, 16, 32);
    CHECK(CWtpImageManager::GetIconSize(large) == CSize(32, 32));
    const HICON same = CWtpImageManager::ScaleIcon(icon, 16, 16, 16);
    // Even at the same size, a new icon is made, not the input handle.
    CHECK(same != nullptr && same != icon);
    CHECK(CWtpImageManager::GetIconSize(same) == CSize(16, 16));
    // A zero new width or a zero old size gives no icon.
    CHECK(CWtpImageManager::ScaleIcon(icon, 16, 16, 0) == nullptr);
    CHECK(CWtpImageManager::ScaleIcon(icon, 0, 0, 16) == nullptr);
    CHECK(CWtpImageManager::GetIconSize(nullptr) == CSize(0, 0));
    for (HICON made : {icon, large, same})
        ::DestroyIcon(made);
}

// Random premultiplied pixels: no colour above its alpha.
std::vector<uint32_t> RandomPremultiplied(std::mt19937& random, size_t count) {
    // Each channel is drawn from 0 to its alpha, so the values are valid premultiplied data. For
    // example, alpha 100 gives channels from 0 to 100, and alpha 0 gives all zeros.
    std::vector<uint32_t> pixels(count);
    for (uint32_t& pixel : pixels) {
        const uint32_t alpha = random() % 256;
        pixel = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= (alpha ? random() % (alpha + 1) : 0) << shift;
    }
    return pixels;
}

// The same random colours go into both canvases, so any difference comes only from the blends.
void FillRandom(std::mt19937& random, DibCanvas& a, DibCanvas& b, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF colour = random() & 0xFFFFFF;
            ::SetPixelV(a.Dc(), x, y, colour);
            ::SetPixelV(b.Dc(), x, y, colour);
        }
}

BOOL SystemBlend(HDC dest, const CRect& to, HDC source, const CRect& from) {
    // Constant alpha 255 with AC_SRC_ALPHA makes the system blend use the source's per-pixel
    // premultiplied alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return ::GdiAlphaBlend(dest, to.left, to.top, to.Width(), to.Height(), source, from.left, from.top, from.Width(),
                           from.Height(), blend);
}

WINE_TEST(OwnBlendMatchesTheSystemBlend) {
    // A fixed seed keeps the source and backgrounds the same on every run.
    std::mt19937 random(54);
    SelectedBitmap source(Section(24, 16, RandomPremultiplied(random, 24 * 16)));
    const CRect to(4, 4, 20, 16);
    // The same 16 x 12 size as the destination, so no stretching is involved, only the offset
    // origin.
    const CRect from(3, 2, 19, 14);
    struct Case {
        const char* name;
        WtpVersionRecord version;
        bool rightToLeft;
    };
    // Before NT 5 a source origin other than 0,0 takes the own blend; on
    // Windows 9x so does a right-to-left destination.
    const Case cases[] = {{"NT 4, source not at 0,0", kWindowsNT4, false}, {"Windows 98, right to left", kWindows98, true}};
    // Each case uses new canvases, while the random stream carries on.
    for (const Case& c : cases) {
        DibCanvas own(32, 24);
        DibCanvas system(32, 24);
        FillRandom(random, own, system, 32, 24);
        if (c.rightToLeft) {
            ::SetLayout(own.Dc(), LAYOUT_RTL);
            ::SetLayout(system.Dc(), LAYOUT_RTL);
        }
        CHECK(SystemBlend(system.Dc(), to, source.Dc(), from));
        {
            ScopedVersionRecord version(c.version);
            // Only while the version record is in place does the library take the routes described
            // above.
            CHECK(CWtpImageManager::AlphaBlend(own.Dc(), to, source.Dc(), from));
        }
        if (!c.rightToLeft) {
            CHECK_EQ(0, CountFarPixels(own, system, 32, 24, 1));
            continue;
        }
        // On a right-to-left device Wine's blits put a rectangle one column
        // left of where its blend puts it (device columns 11 to 26 instead of
        // 12 to 27 here): the pictures agree column for column across that shift.
        int differing = 0;
        for (int y = to.top; y < to.bottom; ++y)
            for (int x = 0; x < to.Width(); ++x)
                differing += PixelsNear(own.Pixel(11 + x, y), system.Pixel(12 + x, y), 1) ? 0 : 1;
        CHECK_EQ(0, differing);
        // Columns 10 and 28 lie outside both placements (11 to 26 and 12 to 27), so they must
        // match exactly.
        CHECK_EQ(system.Pixel(10, 8), own.Pixel(10, 8));
        CHECK_EQ(system.Pixel(28, 8), own.Pixel(28, 8));
    }
}

WINE_TEST(StretchedOwnBlendFillsExactlyTheDestination) {
    // The 6 x 3 source rectangle is stretched to 16 x 8, opaque red throughout.
    SelectedBitmap source(Section(8, 4, std::vector<uint32_t>(32, 0xFFFF0000)));
    DibCanvas canvas(30, 20);
    canvas.Fill(RGB(255, 255, 255));
    {
        ScopedVersionRecord nt4(kWindowsNT4);
        CHECK(CWtpImageManager::AlphaBlend(canvas.Dc(), CRect(5, 5, 21, 13), source.Dc(), CRect(1, 1, 7, 4)));
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 5 && x < 21 && y >= 5 && y < 13;
            // Pixel gives 0xRRGGBB. Every inside pixel must be red and every outside pixel white:
            // no gap and no overrun at any edge.
            CHECK_EQ(inside ? 0xFF0000u : 0xFFFFFFu, canvas.Pixel(x, y));
        }
}

WINE_TEST(AlphaBlendBitmapTakesTheDestinationSize) {
    const HBITMAP bitmap = Section(6, 6, std::vector<uint32_t>(36, 0xFF0000FF));
    DibCanvas canvas(10, 10);
    canvas.Fill(RGB(255, 255, 255));
    // The 6 x 6 bitmap drawn at (2, 2) with size 4 x 4 covers 2 to 5 in each direction, so (6, 6)
    // stays white.
    CHECK(CWtpImageManager::AlphaBlendBitmap(canvas.Dc(), bitmap, 2, 2, 4, 4));
    CHECK_EQ(0x0000FFu, canvas.Pixel(2, 2));
    CHECK_EQ(0x0000FFu, canvas.Pixel(5, 5));
    CHECK_EQ(0xFFFFFFu, canvas.Pixel(6, 6));
    ::DeleteObject(bitmap);
}

WINE_TEST(TransparentBltKeepsTheDestinationUnderTheKey) {
    for (const COLORREF key : {RGB(0, 0, 0), RGB(255, 0, 255)}) {
        // Colour keys compare whole pixels: the unused byte stays 0, as in
        // pictures without alpha.
        const uint32_t keyPixel = DibColour(key);
        // A 4 x 4 picture: the key in a checkerboard, red and blue elsewhere.
        std::vector<uint32_t> pixels(16);
        for (int i = 0; i < 16; ++i)
            pixels[i] = ((i / 4 + i % 4) % 2) ? keyPixel : (i < 8 ? 0xFF0000 : 0x0000FF);
        SelectedBitmap source(Section(4, 4, pixels));
        for (const bool own : {true, false})
            for (const int scale : {1, 2}) {
                DibCanvas canvas(12, 12);
                canvas.Fill(RGB(0, 255, 0));
                {
                    // NT 4 sends the call to the own blit. The current system record leaves the
                    // usual route.
                    ScopedVersionRecord version(own ? kWindowsNT4 : CWtpOSVersionInfo::Instance()->GetRecord());
                    CHECK(CWtpImageManager::TransparentBlt(canvas.Dc(), CRect(2, 2, 2 + 4 * scale, 2 + 4 * scale),
                                                           source.Dc(), CRect(0, 0, 4, 4), key));
                }
                for (int y = 0; y < 4 * scale; ++y)
                    for (int x = 0; x < 4 * scale; ++x) {
                        // Maps back to the source by integer division. For example, scale 2, x =
                        // 3, y = 5 gives i = 2 * 4 + 1 = 9.
                        const int i = (y / scale) * 4 + x / scale;
                        const uint32_t expected = pixels[i] == keyPixel ? 0x00FF00 : (pixels[i] & 0xFFFFFF);
                        CHECK_EQ(expected, canvas.Pixel(2 + x, 2 + y));
                    }
                // The pixels just outside both corners must keep the green background.
                CHECK_EQ(0x00FF00u, canvas.Pixel(1, 1));
                CHECK_EQ(0x00FF00u, canvas.Pixel(2 + 4 * scale, 2 + 4 * scale));
            }
    }
}

}  // namespace
