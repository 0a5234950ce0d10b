/*
 * Opens a skin either as an INI file in a folder or as a data-only module, then serves INI lines,
 * images and the schema choice from whichever form opened. A non-null m_pIniFile marks the folder
 * form for both ReadString and LoadSkinImage. Otherwise m_hModule and the text copied into m_text
 * are used. Open always calls Close first, so one reader can be reopened on another skin.
 */
#include "toolkit/skin/SkinResourceFile.h"

namespace {

constexpr unsigned kSchemaStringId = 5000;

bool EscapesSkin(const CString& name)
{
    // A leading slash or backslash, any colon (as in a drive letter) or any ".." could reach
    // outside the skin path, and an empty name has nothing to load.
    if (name.IsEmpty() || name[0] == u'\\' || name[0] == u'/' || name.Find(u':') >= 0)
        return true;
    return name.Find(u"..") >= 0;
}

} // namespace

CWtpSkinManagerResourceFile::~CWtpSkinManagerResourceFile()
{
    Close();
}

void CWtpSkinManagerResourceFile::Close()
{
    m_pIniFile.reset();
    if (m_hModule) {
        m_port.FreeDataModule(m_hModule);
        m_hModule = nullptr;
    }
    // m_text holds its own copy of the resource text, so freeing the module above leaves it
    // intact.
    m_text = CWtpSkinIniText();
}

BOOL CWtpSkinManagerResourceFile::Open(const char16_t* path, const char16_t* iniName)
{
    Close();
    m_strPath = path ? path : u"";
    m_strIniName = iniName ? iniName : u"";
    if (m_strPath.IsEmpty())
        return FALSE;

    if (!m_strIniName.IsEmpty()) {
        CString iniPath = m_strPath + u'\\' + m_strIniName;
        if (m_port.IsFile(iniPath)) {
            m_pIniFile = std::make_unique<CStdioFile>();
            if (m_pIniFile->Open(iniPath, CFile::modeRead | CFile::typeText))
                return TRUE;
            m_pIniFile.reset();
            return FALSE;
        }
    }

    m_hModule = m_port.LoadDataModule(m_strPath);
    if (!m_hModule)
        return FALSE;
    // The module has to be loaded before this point, because GetDefaultIniName reads its
    // THEMES_INI resource.
    if (m_strIniName.IsEmpty())
        m_strIniName = GetDefaultIniName();
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (m_strIniName.IsEmpty() || !m_port.FindTextResource(m_hModule, WtpSkinResourceName(m_strIniName), data, size))
        return FALSE;
    m_text = CWtpSkinIniText(data, size);
    return TRUE;
}

BOOL CWtpSkinManagerResourceFile::ReadString(CString& line)
{
    if (m_pIniFile) {
        if (!m_pIniFile->IsOpen())
            return FALSE;
        // At the end of the file it is closed but not reset, so LoadSkinImage still takes the
        // folder path.
        if (m_pIniFile->ReadString(line))
            return TRUE;
        // Closed at its end; the object stays to mark the folder form.
        m_pIniFile->Close();
        return FALSE;
    }
    return m_text.ReadString(line);
}

CWtpSkinImage* CWtpSkinManagerResourceFile::LoadSkinImage(const CString& name, bool preMultiply)
{
    if (EscapesSkin(name))
        return nullptr;
    if (m_pIniFile) {
        CString path = m_strPath + u'\\' + name;
        return m_port.IsFile(path) ? m_port.LoadImageFile(path, preMultiply) : nullptr;
    }
    if (!m_hModule)
        return nullptr;
    return m_port.LoadImageResource(m_hModule, WtpSkinResourceName(name), preMultiply);
}

WtpSkinSchemaKind CWtpSkinManagerResourceFile::GetSchemaKind()
{
    CString text;
    // m_hModule is null in the folder form, and the port treats a null module as the program's own
    // executable, so its string table is asked instead.
    bool found = m_port.LoadModuleString(m_hModule, kSchemaStringId, text);
    return WtpSkinChooseSchema(found, text);
}

CString CWtpSkinManagerResourceFile::GetDefaultIniName()
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!m_hModule || !m_port.FindTextResource(m_hModule, u"THEMES_INI", data, size))
        return CString();
    return WtpSkinDefaultIniName(data, size);
}
