/*
 * Builds test skin files by hand, without an image library: BMPs with little-endian headers and
 * padded bottom-up rows, PNGs with CRC-checked chunks around a zlib stream of stored blocks, and
 * the INI as UTF-16. ColourCoded fills a builder with lines and strips. WriteFolder and
 * WriteResourceScript then encode every strip through Encode and write the files, creating folders
 * as needed.
 */
#include "support/SkinBuilder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tpn_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, as the BMP headers and the zlib stored-block lengths need; only the low 16 bits
// are written.
void Put16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Big-endian, as PNG lengths, sizes and CRCs and the zlib Adler-32 trailer need.
void PutBig32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

int Height(const SkinStrip& strip)
{
    return strip.cellHeight * static_cast<int>(strip.cells.size());
}

// The colour of row y counted from the top.
uint32_t RowColor(const SkinStrip& strip, int y)
{
    // Each cell spans cellHeight rows: with cellHeight 4, rows 8 to 11 take cells[2].
    return strip.cells[static_cast<size_t>(y / strip.cellHeight)];
}

Bytes EncodeBmp(const SkinStrip& strip)
{
    const bool alpha = strip.format == SkinImageFormat::Bmp32;
    const uint32_t bytesPerPixel = alpha ? 4 : 3;
    // Rows are padded to a multiple of 4 bytes: an 8-pixel 24-bit row is 24 bytes, while a 5-pixel
    // one is 15 bytes rounded up to 16.
    const uint32_t stride = (strip.width * bytesPerPixel + 3) / 4 * 4;
    const int height = Height(strip);
    const uint32_t dataSize = stride * static_cast<uint32_t>(height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + 40 + dataSize);
    Put32(out, 0);
    Put32(out, 14 + 40);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(strip.width));
    // A positive height makes the rows bottom-up, which is why the loop below writes the last row
    // first.
    Put32(out, static_cast<uint32_t>(height)); // bottom-up
    Put16(out, 1);
    Put16(out, bytesPerPixel * 8);
    Put32(out, 0); // BI_RGB
    Put32(out, dataSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t color = RowColor(strip, y);
        size_t rowStart = out.size();
        for (int x = 0; x < strip.width; ++x) {
            // Pixels are stored blue, green, red, then alpha for 32-bit, taken from the 0xAARRGGBB
            // cell colour.
            out.push_back(static_cast<uint8_t>(color));
            out.push_back(static_cast<uint8_t>(color >> 8));
            out.push_back(static_cast<uint8_t>(color >> 16));
            if (alpha)
                out.push_back(static_cast<uint8_t>(color >> 24));
        }
        out.resize(rowStart + stride, 0);
    }
    return out;
}

uint32_t Crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Bitwise reflected CRC-32, the checksum that PNG chunks carry; the mask is all ones only
        // when the low bit is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutChunk(Bytes& out, const char* type, const Bytes& body)
{
    PutBig32(out, static_cast<uint32_t>(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// Stored (uncompressed) deflate blocks in a zlib stream.
Bytes ZlibStored(const Bytes& raw)
{
    Bytes out = {0x78, 0x01};
    size_t pos = 0;
    // The do-while emits at least one block even for empty data; 70000 bytes become a 65535-byte
    // block with final flag 0 and a 4465-byte block with flag 1.
    do {
        const size_t length = std::min<size_t>(65535, raw.size() - pos);
        out.push_back(pos + length == raw.size() ? 1 : 0);
        Put16(out, static_cast<uint32_t>(length));
        // Each stored block's length is followed by its ones' complement.
        Put16(out, static_cast<uint32_t>(~length & 0xFFFF));
        out.insert(out.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + length));
        pos += length;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, b << 16 | a);
    return out;
}

Bytes EncodePng(const SkinStrip& strip)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBig32(header, static_cast<uint32_t>(strip.width));
    PutBig32(header, static_cast<uint32_t>(Height(strip)));
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods 0.
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    PutChunk(out, "IHDR", header);
    Bytes raw;
    // Unlike the BMP, rows go top-down, each led by filter byte 0 and then its pixels in R, G, B,
    // A order.
    for (int y = 0; y < Height(strip); ++y) {
        raw.push_back(0); // no filter
        const uint32_t color = RowColor(strip, y);
        for (int x = 0; x < strip.width; ++x) {
            raw.push_back(static_cast<uint8_t>(color >> 16));
            raw.push_back(static_cast<uint8_t>(color >> 8));
            raw.push_back(static_cast<uint8_t>(color));
            raw.push_back(static_cast<uint8_t>(color >> 24));
        }
    }
    PutChunk(out, "IDAT", ZlibStored(raw));
    PutChunk(out, "IEND", {});
    return out;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string Replaced(std::string text, const std::string& from, char to)
{
    // Every character of text found anywhere in from becomes to; with from holding a dot and a
    // backslash, PARTS\CHECK.BMP becomes PARTS_CHECK_BMP.
    for (char& ch : text) {
        if (from.find(ch) != std::string::npos)
            ch = to;
    }
    return text;
}

} // namespace

SkinBuilder SkinBuilder::ColourCoded()
{
    // Each strip's cell count matches the ImageCount of the section that names its file: BUTTON 5,
    // CHECK 3, CAPTION 3. The 32-bit BMP and PNG cells also vary in alpha.
    SkinBuilder skin;
    // Cells per state: normal, hot, pressed, disabled, defaulted.
    skin.AddStrip({"BUTTON.BMP", SkinImageFormat::Bmp24, 8, 4, {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000}});
    skin.AddStrip({"PARTS\\CHECK.BMP", SkinImageFormat::Bmp32, 6, 3, {0x80000010, 0xFF000020, 0x40000030}});
    skin.AddStrip({"CAPTION.PNG", SkinImageFormat::Png, 5, 2, {0xFF001000, 0x80002000, 0xFF003000}});
    for (const char* line : {
             "; colour-coded test skin",
             "[Documentation]",
             "Author = Test",
             "[Globals]",
             "ImageCount = 1",
             "TextColor = 1 2 3",
             "[Button.PushButton]",
             "ImageFile = Button.bmp",
             "ImageCount = 5",
             "SizingMargins = 1, 2, 3, 4",
             "BgType = ImageFile",
             "[Button.PushButton(Hot)]",
             "TextColor = 255 0 0",
             "[Button.CheckBox]",
             "ImageFile = Parts\\Check.bmp",
             "ImageCount = 3",
             "[Window.Caption]",
             "ImageFile = Caption.png",
             "ImageCount = 3",
             "Offset = 4,5",
             "Transparent = true",
             "[SysMetrics]",
             "CaptionFont = Tahoma, 8, Bold",
         })
        skin.AddLine(line);
    return skin;
}

std::string SkinBuilder::IniText() const
{
    std::string text;
    for (size_t i = 0; i < m_lines.size(); ++i)
        text += (i ? "\r\n" : "") + m_lines[i];
    return text;
}

std::vector<uint8_t> SkinBuilder::IniUtf16() const
{
    Bytes out = {0xFF, 0xFE};
    // Each char is widened through uint8_t, giving one UTF-16 code unit per ASCII character.
    for (char ch : IniText()) // the lines are ASCII
        Put16(out, static_cast<uint8_t>(ch));
    return out;
}

std::vector<uint8_t> SkinBuilder::Encode(const SkinStrip& strip)
{
    // Both BMP formats go to EncodeBmp, which picks 3 or 4 bytes per pixel from the format.
    return strip.format == SkinImageFormat::Png ? EncodePng(strip) : EncodeBmp(strip);
}

void SkinBuilder::WriteFolder(const std::string& folder, const std::string& iniName) const
{
    WriteFile(std::filesystem::path(folder) / iniName, IniUtf16());
    // Backslashes become slashes, so PARTS\CHECK.BMP lands in a PARTS subfolder.
    for (const SkinStrip& strip : m_strips)
        WriteFile(std::filesystem::path(folder) / Replaced(strip.name, "\\", '/'), Encode(strip));
}

void SkinBuilder::WriteResourceScript(
    const std::string& folder, const std::string& iniName, const std::string& schemaString) const
{
    const std::filesystem::path root(folder);
    WriteFile(root / "ini.txt", IniUtf16());
    std::string script = Replaced(iniName, ".\\", '_') + " TEXTFILE \"ini.txt\"\n";
    int index = 0;
    for (const SkinStrip& strip : m_strips) {
        const bool png = strip.format == SkinImageFormat::Png;
        // Image files are numbered in strip order, so ColourCoded yields image0.bmp, image1.bmp
        // and image2.png.
        std::string file = "image" + std::to_string(index++) + (png ? ".png" : ".bmp");
        WriteFile(root / file, Encode(strip));
        script += Replaced(strip.name, ".\\", '_') + (png ? " PNG \"" : " BITMAP \"") + file + "\"\n";
    }
    if (!schemaString.empty())
        script += "STRINGTABLE\n{\n    5000, \"" + schemaString + "\"\n}\n";
    std::ofstream(root / "skin.rc") << script;
}

} // namespace tpn_test
