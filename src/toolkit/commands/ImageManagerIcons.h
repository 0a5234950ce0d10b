// The command icons: per command id an icon set with one icon per width;
// each icon holds the images of the states normal, hot, checked, pressed
// and disabled, and images derived on first use (faded, shadow, generated
// disabled). The image manager keeps the sets, loads them from strips,
// image lists and icon resources, draws them and stores them.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>

#include "framework/CCmdTarget.h"
#include "framework/Geometry.h"
#include "toolkit/commands/IconArchive.h"
#include "toolkit/commands/IconBitmaps.h"

class CWtpImageManager;
class CWtpImageManagerIconSet;
class CWtpPropExchange;

// One image: an icon or a 32-bit alpha bitmap, or nothing.
class CWtpImageManagerIconHandle {
public:
    CWtpImageManagerIconHandle() = default;
    // Wraps a borrowed icon or bitmap.
    explicit CWtpImageManagerIconHandle(HICON icon) : m_hIcon(icon), m_bOwns(FALSE) {}
    explicit CWtpImageManagerIconHandle(HBITMAP alphaBitmap) : m_hBitmap(alphaBitmap), m_bOwns(FALSE) {}
    // A copy borrows the other's handles.
    CWtpImageManagerIconHandle(const CWtpImageManagerIconHandle& other)
        : m_hIcon(other.m_hIcon), m_hBitmap(other.m_hBitmap), m_bOwns(FALSE) {}
    CWtpImageManagerIconHandle& operator=(const CWtpImageManagerIconHandle&) = delete;
    ~CWtpImageManagerIconHandle() { Release(); }

    void Release();
    BOOL IsEmpty() const { return !m_hIcon && !m_hBitmap; }
    BOOL IsAlpha() const { return m_hBitmap != nullptr; }
    HICON GetIcon() const { return m_hIcon; }
    HBITMAP GetBitmap() const { return m_hBitmap; }
    // Take the handle and own it.
    void SetIcon(HICON icon);
    void SetBitmap(HBITMAP alphaBitmap);
    // Own a deep copy of the other's image.
    void CopyHandle(const CWtpImageManagerIconHandle& other);
    CSize GetExtent() const;
    // The premultiplied copy for drawing, made once.
    HBITMAP PreMultiply();
    // From the application's resource module: with fromGroup, an icon of
    // exactly the size from the RT_GROUP_ICON resource, else the RT_ICON.
    BOOL LoadIcon(LPCWSTR name, int width, int height, BOOL fromGroup = TRUE);

    // The stored form and back.
    WtpStoredImage Stored() const;
    void Restore(const WtpStoredImage& image);

private:
    BOOL LoadIconResource(HMODULE module, LPCWSTR name, int width, int height);

    HICON m_hIcon = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HBITMAP m_hPremultiplied = nullptr;
    BOOL m_bOwns = TRUE;
};

class CWtpImageManagerIcon : public CCmdTarget {
public:
    CWtpImageManagerIcon(UINT id, int width, int height = 15, CWtpImageManagerIconSet* set = nullptr);

    CWtpImageManagerIconHandle& GetIcon() { return m_normal; }
    CWtpImageManagerIconHandle& GetHotIcon();
    CWtpImageManagerIconHandle& GetCheckedIcon();
    CWtpImageManagerIconHandle& GetPressedIcon();
    CWtpImageManagerIconHandle& GetDisabledIcon(BOOL create = TRUE);
    BOOL HasDisabledIcon() const { return !m_disabled.IsEmpty() || !m_disabledGenerated.IsEmpty(); }
    CWtpImageManagerIconHandle& GetFadedIcon();
    CWtpImageManagerIconHandle& GetShadowIcon();
    // 1 disabled, 2 hot, 3 checked, 4 pressed, else normal.
    CWtpImageManagerIconHandle& GetStateIcon(int state);
    BOOL IsAlpha() const { return m_normal.IsAlpha(); }
    UINT GetID() const { return m_nID; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    CSize GetExtent() const { return m_normal.GetExtent(); }
    CWtpImageManager* GetImageManager() const;

    // Each stores a deep copy; the normal image also sets the icon's size
    // and refreshes the whole set.
    void SetNormalIcon(const CWtpImageManagerIconHandle& image);
    void SetHotIcon(const CWtpImageManagerIconHandle& image);
    void SetCheckedIcon(const CWtpImageManagerIconHandle& image);
    void SetPressedIcon(const CWtpImageManagerIconHandle& image);
    void SetDisabledIcon(const CWtpImageManagerIconHandle& image);
    void CreateDisabledIcon(COLORREF light = 0xFFFFFFFF, COLORREF dark = 0xFFFFFFFF);
    // Drops the derived images; Clear drops every image.
    void Refresh();
    void Clear();

    // width 0: the icon's; height 0: in proportion.
    void Draw(HDC dc, int x, int y, CWtpImageManagerIconHandle& image, int width = 0, int height = 0);
    void Draw(HDC dc, int x, int y) { Draw(dc, x, y, m_normal, m_nWidth, m_nHeight); }
    // A one-colour silhouette of a plain icon.
    void DrawMono(HDC dc, int x, int y, CWtpImageManagerIconHandle& image, int width, int height, COLORREF colour);

    // The stored form and back (the width is the key it is stored under).
    CWtpStoredIcon Stored() const;
    void Restore(const CWtpStoredIcon& icon);

private:
    // A derived image: each pixel of a copy of source passed through change.
    void Derive(CWtpImageManagerIconHandle& target, const CWtpImageManagerIconHandle& source,
                const std::function<uint32_t(uint32_t)>& change);

    UINT m_nID;
    int m_nWidth;
    int m_nHeight;
    CWtpImageManagerIconHandle m_normal;
    CWtpImageManagerIconHandle m_faded;
    CWtpImageManagerIconHandle m_shadow;
    CWtpImageManagerIconHandle m_hot;
    CWtpImageManagerIconHandle m_checked;
    CWtpImageManagerIconHandle m_pressed;
    CWtpImageManagerIconHandle m_disabled;
    CWtpImageManagerIconHandle m_disabledGenerated;
    CWtpImageManagerIconSet* m_pSet;
};

class CWtpImageManagerIconSet : public CCmdTarget {
public:
    CWtpImageManagerIconSet(UINT id, CWtpImageManager* manager) : m_nID(id), m_pManager(manager) {}
    ~CWtpImageManagerIconSet() override { RemoveAll(); }

    // 0 the smallest, 1 the largest, else exactly or (nearest) the closest.
    CWtpImageManagerIcon* GetIcon(int width, BOOL nearest = TRUE);
    CWtpImageManagerIcon* CreateIcon(int width);
    void SetIcon(const CWtpImageManagerIconHandle& image, int width);
    void SetDisabledIcon(const CWtpImageManagerIconHandle& image, int width);
    void SetHotIcon(const CWtpImageManagerIconHandle& image, int width);
    void SetCheckedIcon(const CWtpImageManagerIconHandle& image, int width);
    void SetPressedIcon(const CWtpImageManagerIconHandle& image, int width);
    void RefreshAll();
    void RemoveAll();
    UINT GetID() const { return m_nID; }
    CWtpImageManager* GetImageManager() const { return m_pManager; }
    const std::map<int, CWtpImageManagerIcon*>& Icons() const { return m_icons; }

private:
    UINT m_nID;
    std::map<int, CWtpImageManagerIcon*> m_icons;
    CWtpImageManager* m_pManager;
};

// The image manager's icon sets; CWtpImageManager adds the image utilities.
class CWtpImageManagerBase : public CCmdTarget {
public:
    enum ImageState { ImageNormal = 0, ImageDisabled = 1, ImageHot = 2, ImageChecked = 3, ImagePressed = 4 };

    CWtpImageManagerBase() = default;
    ~CWtpImageManagerBase() override { RemoveAll(); }

    // The process-wide manager.
    static CWtpImageManager* Instance();

    BOOL SetIcon(const CWtpImageManagerIconHandle& image, UINT id, int width = 0, int height = 0,
                 int state = ImageNormal);
    BOOL SetIconsFromImageList(HIMAGELIST list, const UINT* ids, int count, int width, int height,
                               int state = ImageNormal);
    BOOL SetIconsFromBitmap(HBITMAP bitmap, const UINT* ids, int count, int width, int height,
                            int state = ImageNormal, BOOL alpha = FALSE);
    BOOL SetIcons(LPCWSTR resource, const UINT* ids, int count, int width, int height, int state = ImageNormal);
    CWtpImageManagerIcon* GetImage(UINT id, int width = 0);
    BOOL HasImage(UINT id, int width = 0);
    void RefreshAll();
    void RemoveAll();

    void DoPropExchange(CWtpPropExchange* exchange);
    void ExchangeIconSet(UINT id, CWtpPropExchange* section);
    void Serialize(CArchive& ar) override;

    // 0xFFFFFFFF: each strip's top-left pixel.
    COLORREF m_clrMask = 0xFFFFFFFF;
    // 1 mirrors every plain icon, 2 those drawn on a right-to-left DC.
    int m_nDrawReverted = 2;

private:
    // The stored sets back into icon sets.
    void Restore(const WtpStoredIconSets& sets);

    std::map<UINT, CWtpImageManagerIconSet*> m_sets;
};
