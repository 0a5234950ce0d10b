// A colour-coded test skin: INI text and solid-colour cell strips (24-bit
// BMP, 32-bit BMP with alpha, PNG), every cell in a colour of its own, so a
// probed pixel names the part and the state that were drawn. Written as a
// folder at test time, or as a resource script with its files for a module.
// Standard types only, so Winelib test programs use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpn_test {

enum class SkinImageFormat { Bmp24, Bmp32, Png };

struct SkinStrip {
    // The name the INI gives (upper case; "\" separates folders).
    std::string name;
    SkinImageFormat format = SkinImageFormat::Bmp24;
    int width = 0;
    int cellHeight = 0;
    // One 0xAARRGGBB colour per cell, top cell first.
    std::vector<uint32_t> cells;
};

class SkinBuilder {
public:
    // Three strips, one per format, named by sections of BUTTON and WINDOW.
    static SkinBuilder ColourCoded();

    void AddLine(const std::string& line) { m_lines.push_back(line); }
    void AddStrip(const SkinStrip& strip) { m_strips.push_back(strip); }
    const std::vector<SkinStrip>& Strips() const { return m_strips; }

    // The lines joined by CR LF (UTF-8, without a final line end).
    std::string IniText() const;
    // The same text as UTF-16 little-endian after the FF FE mark.
    std::vector<uint8_t> IniUtf16() const;
    // The image file of a strip.
    static std::vector<uint8_t> Encode(const SkinStrip& strip);

    // <folder>/<iniName> and every image, "\" in names made into folders.
    void WriteFolder(const std::string& folder, const std::string& iniName) const;
    // <folder>/skin.rc with the INI as "TEXTFILE" resource <iniName> (its
    // "." made "_"), the images as PNG and BITMAP resources, and the files
    // they read; schemaString, when not empty, becomes string 5000.
    void WriteResourceScript(
        const std::string& folder, const std::string& iniName, const std::string& schemaString) const;

private:
    std::vector<std::string> m_lines;
    std::vector<SkinStrip> m_strips;
};

} // namespace tpn_test
