// Feeds arbitrary bytes as a skin's INI text, in the module form (UTF-16
// resource bytes) or the folder form (a file read as UTF-8 or, after FF FE,
// UTF-16), through the schema and every kind of lookup.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/CStdioFile.h"
#include "toolkit/skin/SkinClassProperties.h"
#include "toolkit/skin/SkinIniText.h"

namespace {

// A fixed 96 pixels per inch and charset 0 make the schema's results depend on the input bytes
// alone.
class Screen : public CWtpSkinScreenPort {
public:
    int GetPixelsPerInchY() override { return 96; }
    uint8_t GetCharset() override { return 0; }
};

class ModuleLines : public CWtpSkinLineSource {
public:
    ModuleLines(const uint8_t* data, size_t size) : m_text(data, size) {}
    BOOL ReadString(CString& line) override { return m_text.ReadString(line); }

private:
    CWtpSkinIniText m_text;
};

// Holds a reference only, so the CStdioFile must outlive this object; in the fuzzer, both are
// locals of the same block.
class FileLines : public CWtpSkinLineSource {
public:
    explicit FileLines(CStdioFile& file) : m_file(file) {}
    BOOL ReadString(CString& line) override { return m_file.ReadString(line); }

private:
    CStdioFile& m_file;
};

// Creates one scratch file per process with mkstemp on the first call and reuses it for every
// input. The function aborts rather than fuzz without the file.
const std::string& ScratchFile()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/skin_ini_fuzzer.XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            abort();
        close(fd);
        // By exit, the static is initialised, so this nested call simply returns the path to
        // unlink.
        std::atexit([] { unlink(ScratchFile().c_str()); });
        return std::string(pattern);
    }();
    return path;
}

void Probe(const CWtpSkinManagerSchema& schema)
{
    // Classes, parts and states around the edges of the tables and keys.
    const int classes[] = {0, 1, 7, 63};
    const int parts[] = {0, 1, 64};
    const int states[] = {0, 2, 64};
    const int properties[] = {201, 801, 2401, 3401, 3601, 3803, 4001, 16384};
    // Return values are ignored: only crashes and sanitizer reports count, and every lookup kind
    // runs over every combination.
    for (int classCode : classes) {
        for (int part : parts) {
            for (int state : states) {
                for (int property : properties) {
                    int32_t number = 0;
                    BOOL flag = FALSE;
                    uint32_t color = 0;
                    WtpSkinLogFont font;
                    (void)schema.GetIntProperty(classCode, part, state, property, number);
                    (void)schema.GetBoolProperty(classCode, part, state, property, flag);
                    (void)schema.GetColorProperty(classCode, part, state, property, color);
                    (void)schema.GetFontProperty(classCode, part, state, property, font);
                }
            }
        }
    }
    // The same grid of parts, states and properties also goes through the class-level lookups,
    // each with an empty default.
    for (const char16_t* name : {u"BUTTON", u"GLOBALS"}) {
        CWtpSkinClassProperties skinClass(schema, name);
        for (int part : parts) {
            for (int state : states) {
                for (int property : properties) {
                    skinClass.GetThemeString(part, state, property, u"");
                    skinClass.GetThemeInt(part, state, property, 0);
                    skinClass.GetThemeBool(part, state, property, FALSE);
                    skinClass.GetThemeColor(part, state, property, 0);
                    skinClass.GetThemeRect(part, state, property, {});
                    skinClass.GetThemeEnumValue(part, state, property, 0);
                    skinClass.GetThemePosition(part, state, property, {});
                }
            }
        }
    }
}

} // namespace

// The first byte chooses the form, odd for the module form and even for the folder form, and the
// rest is the INI text. An empty input has no selector byte, so it is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Screen screen;
    CWtpSkinManagerSchema schema(WtpSkinSchemaKind::Default, screen, nullptr);
    if (data[0] & 1) {
        ModuleLines lines(data + 1, size - 1);
        schema.ReadProperties(lines);
    } else {
        // The "wb" mode truncates the file, so no bytes from an earlier input reach the next one.
        FILE* out = fopen(ScratchFile().c_str(), "wb");
        if (!out)
            abort();
        fwrite(data + 1, 1, size - 1, out);
        fclose(out);
        CStdioFile file;
        // A failure to open aborts, so a broken setup is not mistaken for an uninteresting input.
        if (!file.Open(CString(ScratchFile().c_str()), CFile::modeRead | CFile::typeText))
            abort();
        FileLines lines(file);
        schema.ReadProperties(lines);
    }
    Probe(schema);
    return 0;
}
