// Every resource the toolkit needs (strings, menus, tool bars, bitmaps,
// cursors, dialog templates, HTML pages, icons) is loaded here, from the
// current resource module of the module state, never directly.
// A missing resource gives FALSE or null; nothing is reported.
#pragma once

#include <windows.h>

#include "framework/CString.h"
#include "framework/Geometry.h"

class CMenu;
class CBitmap;

// A bar that loads its buttons from a tool-bar resource.
class IWtpResourceToolBar {
public:
    virtual BOOL LoadToolBar(UINT id) = 0;

protected:
    ~IWtpResourceToolBar() = default;
};

class CWtpResourceManager {
public:
    CWtpResourceManager() = default;
    virtual ~CWtpResourceManager() = default;

    // Made on first use, destroyed by the exit clean-up.
    static CWtpResourceManager* Instance();

    // From the module that holds the id (the resource module, else the
    // instance); FALSE and the text left alone when none does.
    virtual BOOL LoadString(CString* text, UINT id);
    virtual BOOL LoadMenu(CMenu* menu, UINT id);
    virtual BOOL LoadToolBar(IWtpResourceToolBar* bar, UINT id);
    virtual BOOL LoadBitmap(CBitmap* bitmap, UINT id);
    virtual HCURSOR LoadCursor(UINT id);
    // The locked template, null when missing.
    virtual LPCDLGTEMPLATEW LoadDialogTemplate(UINT id);
    virtual HGLOBAL LoadDialogResource(LPCWSTR name);
    // The RT_HTML resource's bytes in the ANSI code page, up to the first
    // zero; TRUE when at least one character came out.
    virtual BOOL LoadHTML(CString* text, UINT id);
    virtual HICON LoadIcon(UINT id, CSize size);
    virtual HICON LoadIcon(LPCWSTR name, CSize size);
    // The image of the icon group name in module that fits size best.
    virtual HICON CreateIconFromResource(HMODULE module, LPCWSTR name, CSize size);

    virtual WORD GetResourcesLangID() const { return m_wResourcesLangID; }
    // The first language other than U.S. English among the program's own
    // resources, else U.S. English.
    virtual void UpdateResourcesLangID();
    // The same search over any module (null: the program's).
    static WORD FindResourcesLangID(HMODULE module);

private:
    WORD m_wResourcesLangID = 1033;
};
