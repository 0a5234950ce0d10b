/*
 * Loads dialog texts by id, fills positional placeholders in them and trims typed input. Each
 * function stands alone and works on UTF-16 text.
 */
#include "ui/core/DesktopText.h"

#include <string>
#include <vector>

#include "foundation/TpnLog.h"

void LoadResourceString(const StringSource& source, int id, std::u16string& target) {
    if (source.LoadText(id, target))
        return;
    tpn_log_message(TPN_ERROR, "MainWindow", 36, "Could not load resource ID %d", id);
    std::string fallback = "Resource " + std::to_string(id) + " Error!";
    // The ASCII fallback is widened unit by unit; for id 42 the target becomes "Resource 42
    // Error!".
    target.assign(fallback.begin(), fallback.end());
}

std::u16string LoadResourceString(const StringSource& source, int id) {
    std::u16string text;
    LoadResourceString(source, id, text);
    return text;
}

// Example: "%1 of %2 (100%%)" with {"3", "7"} gives "3 of 7 (100%)".
std::u16string FormatText(const std::u16string& pattern, std::initializer_list<std::u16string> arguments) {
    std::vector<const std::u16string*> byPosition;
    for (const std::u16string& argument : arguments)
        byPosition.push_back(&argument);
    std::u16string result;
    result.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t unit = pattern[i];
        // A final "%" has no next unit and is copied as it is.
        if (unit != u'%' || i + 1 == pattern.size()) {
            result += unit;
            continue;
        }
        char16_t next = pattern[i + 1];
        if (next == u'%') {
            result += u'%';
            ++i;
        } else if (next >= u'1' && next <= u'9' && static_cast<size_t>(next - u'1') < byPosition.size()) {
            result += *byPosition[next - u'1'];
            ++i;
        } else {
            result += unit;
        }
    }
    return result;
}

namespace {

// The white space of the C library's iswspace: the ASCII controls and blank,
// and the Unicode separators and spaces except the no-break ones.
bool IsWhiteSpace(char16_t unit) {
    switch (unit) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x1680: case 0x2028: case 0x2029: case 0x205F: case 0x3000:
        return true;
    default:
        return (unit >= 0x2000 && unit <= 0x2006) || (unit >= 0x2008 && unit <= 0x200A);
    }
}

} // namespace

void TrimText(std::u16string& text) {
    // The end is trimmed first, so an all-white-space text leaves start equal to end and becomes
    // empty.
    size_t end = text.size();
    while (end > 0 && IsWhiteSpace(text[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && IsWhiteSpace(text[start]))
        ++start;
    text = text.substr(start, end - start);
}
