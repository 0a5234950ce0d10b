/*
 * Reads and writes the preferences text: a mark line, then sections opened by a bracketed key, one
 * line per value holding its type tag, its bytes in hexadecimal and its name, and a closing
 * comment with the number of value lines. Parse accepts files without the mark line and then skips
 * the count check. Serialize always writes both the mark and the count, so a file cut short after
 * a whole line is still caught.
 */
#include "platform/PreferenceFileFormat.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/HexDigit.h"

namespace {

constexpr std::string_view kMarkLine =
    "# Vizirivo Zivav preferences (counted). Values are raw UTF-16LE bytes in hexadecimal.";
constexpr std::string_view kCountLinePrefix = "# value count: ";
constexpr std::string_view kStringTag = "sz";
constexpr std::string_view kMultiStringTag = "multi_sz";
constexpr std::string_view kNoBytes = "-";

std::optional<PreferenceType> typeFromTag(std::string_view tag)
{
    if (tag == kStringTag)
        return PreferenceType::String;
    if (tag == kMultiStringTag)
        return PreferenceType::MultiString;
    return std::nullopt;
}

// A lone dash stands for no bytes, since an empty field would vanish between the blanks; any other
// field needs an even, non-zero number of hex digits, two per byte.
bool decodeHex(std::string_view hex, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (hex == kNoBytes)
        return true;
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigitValue(static_cast<unsigned char>(hex[i]));
        int low = HexDigitValue(static_cast<unsigned char>(hex[i + 1]));
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

void appendHex(std::string& out, const std::vector<unsigned char>& bytes)
{
    // Each byte gives its high nibble, then its low one: 0x3c writes digits[3] and digits[12],
    // "3c".
    static const char digits[] = "0123456789abcdef";
    if (bytes.empty()) {
        out += kNoBytes;
        return;
    }
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
}

// One "type hex name" line; the name may be missing when a text editor has
// trimmed the blank in front of an empty default-value name.
bool parseValueLine(std::string_view line, std::string& name, PreferenceValue& value)
{
    size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos)
        return false;
    std::optional<PreferenceType> type = typeFromTag(line.substr(0, firstBlank));
    if (!type)
        return false;
    std::string_view rest = line.substr(firstBlank + 1);
    size_t secondBlank = rest.find(' ');
    // Everything after the second blank is the name, blanks included; with no second blank the hex
    // runs to the end and the name is empty. Two blanks in a row leave an empty hex field, which
    // decodeHex refuses.
    std::string_view hex = rest.substr(0, secondBlank);
    name = secondBlank == std::string_view::npos ? std::string() : std::string(rest.substr(secondBlank + 1));
    value.type = *type;
    return decodeHex(hex, value.data);
}

// The count a closing line names, or nothing when the line is not one.
std::optional<int> countOfClosingLine(std::string_view line)
{
    if (line.substr(0, kCountLinePrefix.size()) != kCountLinePrefix)
        return std::nullopt;
    const std::string_view digits = line.substr(kCountLinePrefix.size());
    int count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // from_chars must use every character, so a trailing blank or a leading plus sign fails, and a
    // negative count is refused.
    if (error != std::errc() || end != digits.data() + digits.size() || count < 0)
        return std::nullopt;
    return count;
}

} // namespace

bool PreferenceFileFormat::IsStorableName(const std::string& name)
{
    // A carriage return or line feed would split the line it is written on; no other character is
    // refused here.
    return name.find_first_of("\r\n") == std::string::npos;
}

bool PreferenceFileFormat::Parse(const std::string& text, PreferenceTable& table, int& badLine)
{
    std::optional<std::string> key;
    bool marked = false;
    int valueLines = 0;
    int number = 0;
    std::string_view lastLine;
    badLine = 0;
    for (size_t start = 0; start < text.size();) {
        ++number;
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            badLine = number; // cut short: the writer ends every line
            return false;
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lastLine = line;
        if (number == 1)
            marked = line == kMarkLine;
        // Comment lines, the count line among them, are skipped; lastLine still holds the count
        // line for the check after the loop.
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']') {
                badLine = number;
                return false;
            }
            key = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        std::string name;
        PreferenceValue value;
        // A value line before any bracketed key has no key to belong to, so it marks the file as
        // damaged.
        if (!key || !parseValueLine(line, name, value)) {
            badLine = number;
            return false;
        }
        table.Write(*key, name, value);
        ++valueLines;
    }
    // A file without the mark line has no count and is taken as read; an empty text gets here with
    // nothing added and counts as sound.
    if (!marked)
        return true;
    const std::optional<int> count = countOfClosingLine(lastLine);
    if (!count) {
        badLine = number + 1; // where the closing line should have been
        return false;
    }
    // The count must equal the value lines read, not the table's size: a file with 3 value lines
    // that closes on a count of 2 is damaged at its last line.
    if (*count != valueLines) {
        badLine = number;
        return false;
    }
    return true;
}

std::string PreferenceFileFormat::Serialize(const PreferenceTable& table)
{
    std::string out(kMarkLine);
    out += '\n';
    int valueLines = 0;
    for (const auto& [key, values] : table.AllKeys()) {
        out += '[';
        out += key;
        out += "]\n";
        for (const auto& [name, value] : values) {
            out += value.type == PreferenceType::MultiString ? kMultiStringTag : kStringTag;
            out += ' ';
            appendHex(out, value.data);
            out += ' ';
            out += name;
            out += '\n';
            ++valueLines;
        }
    }
    // The count line always comes last, which is where Parse looks for it.
    out += kCountLinePrefix;
    out += std::to_string(valueLines);
    out += '\n';
    return out;
}
