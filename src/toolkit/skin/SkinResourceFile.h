// The skin reader: a skin is a folder holding an INI file and the images it
// names, or a resource-only module holding both as resources. The reader
// hands the INI text to the schema line by line, finds images by the names
// the INI gives, and tells which schema the skin asks for. Everything it
// needs of the system comes through CWtpSkinResourcePort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/CStdioFile.h"
#include "toolkit/skin/SkinIniText.h"
#include "toolkit/skin/SkinSchema.h"

class CWtpSkinImage;

// What the reader asks of the system. Module handles are opaque; a null
// module means the program's own executable.
class CWtpSkinResourcePort {
public:
    virtual ~CWtpSkinResourcePort() = default;
    // An existing file that is not a folder.
    virtual bool IsFile(const CString& path) = 0;
    // The module loaded as data only: a skin's code never runs.
    virtual void* LoadDataModule(const CString& path) = 0;
    virtual void FreeDataModule(void* module) = 0;
    // The bytes of the "TEXTFILE" resource of that name (names compare
    // without case), valid while the module stays loaded.
    virtual bool FindTextResource(void* module, const CString& name, const uint8_t*& data, size_t& size) = 0;
    // A string of the module's string table.
    virtual bool LoadModuleString(void* module, unsigned id, CString& text) = 0;
    // A new image from a file or from the module's resource of that name;
    // null when it is missing or cannot be decoded.
    virtual CWtpSkinImage* LoadImageFile(const CString& path, bool preMultiply) = 0;
    virtual CWtpSkinImage* LoadImageResource(void* module, const CString& name, bool preMultiply) = 0;
};

class CWtpSkinManagerResourceFile : public CWtpSkinLineSource {
public:
    explicit CWtpSkinManagerResourceFile(CWtpSkinResourcePort& port) : m_port(port) {}
    ~CWtpSkinManagerResourceFile() override;
    CWtpSkinManagerResourceFile(const CWtpSkinManagerResourceFile&) = delete;
    CWtpSkinManagerResourceFile& operator=(const CWtpSkinManagerResourceFile&) = delete;

    // A folder holding the INI file is tried first; when the file is there
    // but cannot be opened the module is not tried. Null texts count as empty.
    BOOL Open(const char16_t* path, const char16_t* iniName);
    BOOL ReadString(CString& line) override;
    void Close();
    // A new image, or null. Names that could leave the skin (absolute, or
    // holding "..") are refused.
    CWtpSkinImage* LoadSkinImage(const CString& name, bool preMultiply);
    // String 5000 of the module (of the program in the folder form).
    WtpSkinSchemaKind GetSchemaKind();
    // Empty when the module has no usable THEMES_INI.
    CString GetDefaultIniName();

    CString GetResourcePath() const { return m_strPath; }
    CString GetIniFileName() const { return m_strIniName; }

private:
    CWtpSkinResourcePort& m_port;
    CWtpSkinIniText m_text;
    void* m_hModule = nullptr;
    CString m_strPath;
    CString m_strIniName;
    std::unique_ptr<CStdioFile> m_pIniFile;
};
