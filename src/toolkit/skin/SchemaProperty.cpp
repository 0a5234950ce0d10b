/*
 * Turns the value text of an INI line into a typed skin property. WtpSkinCreateProperty switches
 * on the type and passes the text to one reader per format, each built on the value scanner. A
 * reader stops at the first field that fails and keeps what it has read, so partial input leaves
 * the later fields at their defaults.
 */
#include "toolkit/skin/SchemaProperty.h"

#include <algorithm>

#include "toolkit/skin/ValueScanner.h"

namespace {

// The most characters ReadFont takes for the face name and for the style word.
constexpr size_t kFaceNameLength = 31;
constexpr size_t kStyleWordLength = 49;

// "%i %i %i": red, green and blue, each taken modulo 256.
int32_t ReadColor(const std::u16string& text)
{
    WtpValueScanner scan(text);
    int32_t channels[3] = {};
    // Stops at the first missing number, so "255 128" gives red 255, green 128 and blue 0.
    for (int32_t& channel : channels) {
        scan.SkipSpace();
        if (!scan.Number(channel, true))
            break;
    }
    // Red goes in the low byte and blue in bits 16 to 23; "300 0 0" gives a red of 300 mod 256 =
    // 44.
    uint32_t color = static_cast<uint8_t>(channels[0]) | static_cast<uint8_t>(channels[1]) << 8
        | static_cast<uint32_t>(static_cast<uint8_t>(channels[2])) << 16;
    return static_cast<int32_t>(color);
}

// "%ld,%ld,%ld,%ld" into left, right, top and bottom, in that order.
WtpSkinRect ReadRect(const std::u16string& text)
{
    WtpSkinRect rect;
    // The text's order is left, right, top, bottom, so "1,2,3,4" sets right to 2 and top to 3.
    int32_t* fields[] = {&rect.left, &rect.right, &rect.top, &rect.bottom};
    WtpValueScanner scan(text);
    for (size_t i = 0; i < std::size(fields); ++i) {
        // A missing comma or number ends the read, so "5,6" sets only left and right.
        if ((i > 0 && !scan.Literal(u',')) || !scan.Number(*fields[i], false))
            break;
    }
    return rect;
}

// "%i,%i".
WtpSkinPoint ReadPoint(const std::u16string& text)
{
    WtpSkinPoint point;
    WtpValueScanner scan(text);
    // y is read only after a comma, so "7" sets x to 7 and leaves y at its default.
    if (scan.Number(point.x, true) && scan.Literal(u','))
        scan.Number(point.y, true);
    return point;
}

// The leading decimal integer, 0 without digits.
int32_t ReadInt(const std::u16string& text)
{
    int32_t value = 0;
    WtpValueScanner(text).Number(value, false);
    return value;
}

// "%[^,], %ld, %s": face, points and a style word.
std::unique_ptr<WtpSkinLogFont> ReadFont(const std::u16string& text, CWtpSkinScreenPort& screen)
{
    auto font = std::make_unique<WtpSkinLogFont>();
    font->charSet = screen.GetCharset();
    WtpValueScanner scan(text);
    std::u16string face;
    std::u16string style;
    int32_t points = 0;
    // Each step needs the one before it, so the style word is read only after a second comma.
    // Without it the weight stays normal, and a face longer than the limit is cut short.
    if (scan.Until(u',', kFaceNameLength, face) && scan.Literal(u',') && scan.Number(points, false)
        && scan.Literal(u','))
        scan.Word(kStyleWordLength, style);
    std::copy(face.begin(), face.end(), font->faceName);
    // Only "BOLD", in any case, gives 700; any other word, or none, gives 400.
    font->weight = CString(style).CompareNoCase(u"BOLD") == 0 ? 700 : 400;
    // Points become pixels at the screen's vertical resolution and are negated; 9 points at 96 dpi
    // gives -WtpMulDiv(9, 96, 72) = -12.
    font->height = -WtpMulDiv(points, screen.GetPixelsPerInchY(), 72);
    return font;
}

} // namespace

std::unique_ptr<CWtpSkinManagerSchemaProperty> WtpSkinCreateProperty(const CString& name,
    WtpSkinPropertyType type, const CString& value, CWtpSkinScreenPort& screen)
{
    auto property = std::make_unique<CWtpSkinManagerSchemaProperty>();
    property->type = type;
    const std::u16string& text = value.Str();
    switch (type) {
    case WtpSkinTypeString:
        property->text = value;
        break;
    case WtpSkinTypeInt:
        property->value = ReadInt(text);
        break;
    case WtpSkinTypeBool:
        // Any text other than "TRUE", in any case, gives 0.
        property->value = value.CompareNoCase(u"TRUE") == 0 ? 1 : 0;
        break;
    case WtpSkinTypeColor:
        property->value = ReadColor(text);
        break;
    case WtpSkinTypeRect:
        property->rect = ReadRect(text);
        break;
    case WtpSkinTypeFont:
        property->font = ReadFont(text, screen);
        break;
    case WtpSkinTypeEnum:
        property->value = WtpSkinEnumCode(name.GetString(), value.GetString());
        break;
    case WtpSkinTypePosition:
        property->point = ReadPoint(text);
        break;
    // Types with no reader give no property at all.
    default:
        return nullptr;
    }
    return property;
}
