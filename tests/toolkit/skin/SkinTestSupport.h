// Shared pieces of the skin tests: a 96-dpi screen and a schema read from text.
#pragma once

#include <memory>
#include <string>

#include "toolkit/skin/SkinIniText.h"
#include "toolkit/skin/SkinSchema.h"

class ScreenAt96Dpi : public CWtpSkinScreenPort {
public:
    int GetPixelsPerInchY() override { return 96; }
    uint8_t GetCharset() override { return 1; }
};

// Lines of ASCII text (NULs included) as a module's CR LF text gives them.
class TextLines : public CWtpSkinLineSource {
public:
    explicit TextLines(const std::string& text)
    {
        for (char narrow : text) {
            const char16_t ch = static_cast<unsigned char>(narrow);
            if (ch == u'\n') {
                m_bytes.push_back('\r');
                m_bytes.push_back(0);
            }
            m_bytes.push_back(static_cast<uint8_t>(ch & 0xFF));
            m_bytes.push_back(static_cast<uint8_t>(ch >> 8));
        }
        m_text = CWtpSkinIniText(m_bytes.data(), m_bytes.size());
    }
    BOOL ReadString(CString& line) override { return m_text.ReadString(line); }

private:
    std::basic_string<uint8_t> m_bytes;
    CWtpSkinIniText m_text;
};

inline std::unique_ptr<CWtpSkinManagerSchema> ReadSchema(
    CWtpSkinScreenPort& screen, const std::string& text, CWtpSkinColorFilter* filter = nullptr)
{
    auto schema = std::make_unique<CWtpSkinManagerSchema>(WtpSkinSchemaKind::Default, screen, filter);
    TextLines lines(text);
    schema->ReadProperties(lines);
    return schema;
}
