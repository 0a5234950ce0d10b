// The skin reader's system: files, modules loaded as data, their resources
// and strings, images and the screen, through Win32.
#pragma once

#include "toolkit/skin/SkinResourceFile.h"
#include "toolkit/skin/SkinValues.h"

class CWtpSkinSystem : public CWtpSkinResourcePort, public CWtpSkinScreenPort {
public:
    bool IsFile(const CString& path) override;
    // LOAD_LIBRARY_AS_DATAFILE only: loading a skin as code would search the
    // DLL path for its name and run its entry point.
    void* LoadDataModule(const CString& path) override;
    void FreeDataModule(void* module) override;
    bool FindTextResource(void* module, const CString& name, const uint8_t*& data, size_t& size) override;
    bool LoadModuleString(void* module, unsigned id, CString& text) override;
    CWtpSkinImage* LoadImageFile(const CString& path, bool preMultiply) override;
    CWtpSkinImage* LoadImageResource(void* module, const CString& name, bool preMultiply) override;

    int GetPixelsPerInchY() override;
    uint8_t GetCharset() override;
};
