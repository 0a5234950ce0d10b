/*
 * Implements the skin reader's resource and screen ports with Win32 calls: file checks, modules
 * loaded as data only, their TEXTFILE resources and string table, image loading, and screen DPI
 * and charset. Each method reports failure by returning false or null.
 */
#include "toolkit/skin/SkinSystem.h"

#include <memory>

#include <windows.h>

#include "toolkit/skin/SkinImage.h"

namespace {

// The string table's limit for the schema choice.
constexpr int kStringLength = 200;

LPCWSTR Wide(const CString& text)
{
    // Treats CString's char16_t text as WCHAR, which is also 16-bit on Windows.
    return reinterpret_cast<LPCWSTR>(text.GetString());
}

} // namespace

bool CWtpSkinSystem::IsFile(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(path));
    // False for a missing path and for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void* CWtpSkinSystem::LoadDataModule(const CString& path)
{
    // The HMODULE is passed out as void*, null on failure, and must be released with
    // FreeDataModule.
    return ::LoadLibraryExW(Wide(path), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

void CWtpSkinSystem::FreeDataModule(void* module)
{
    ::FreeLibrary(static_cast<HMODULE>(module));
}

bool CWtpSkinSystem::FindTextResource(void* module, const CString& name, const uint8_t*& data, size_t& size)
{
    const HMODULE handle = static_cast<HMODULE>(module);
    const HRSRC resource = ::FindResourceW(handle, Wide(name), L"TEXTFILE");
    if (!resource)
        return false;
    const HGLOBAL loaded = ::LoadResource(handle, resource);
    const void* locked = loaded ? ::LockResource(loaded) : nullptr;
    if (!locked)
        return false;
    data = static_cast<const uint8_t*>(locked);
    // Data points into the loaded module, so it stays valid only while the module is loaded.
    size = ::SizeofResource(handle, resource);
    return true;
}

bool CWtpSkinSystem::LoadModuleString(void* module, unsigned id, CString& text)
{
    WCHAR buffer[kStringLength] = {};
    // LoadStringW copies at most kStringLength - 1 characters plus a terminator and returns the
    // length without it. It returns 0 when the string is missing.
    const int length = ::LoadStringW(static_cast<HMODULE>(module), id, buffer, kStringLength);
    if (length <= 0)
        return false;
    text = CString(reinterpret_cast<const char16_t*>(buffer), length);
    return true;
}

CWtpSkinImage* CWtpSkinSystem::LoadImageFile(const CString& path, bool preMultiply)
{
    auto image = std::make_unique<CWtpSkinImage>();
    // On failure, unique_ptr deletes the image; on success, the caller takes ownership.
    return image->LoadFile(Wide(path), preMultiply) ? image.release() : nullptr;
}

CWtpSkinImage* CWtpSkinSystem::LoadImageResource(void* module, const CString& name, bool preMultiply)
{
    auto image = std::make_unique<CWtpSkinImage>();
    return image->LoadFromResource(static_cast<HMODULE>(module), Wide(name), preMultiply) ? image.release() : nullptr;
}

int CWtpSkinSystem::GetPixelsPerInchY()
{
    // The screen DC is released before returning, on every path.
    const HDC screen = ::GetDC(nullptr);
    const int pixels = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

uint8_t CWtpSkinSystem::GetCharset()
{
    const HDC screen = ::GetDC(nullptr);
    const int charset = ::GetTextCharsetInfo(screen, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    return static_cast<uint8_t>(charset);
}
