#include "platform/PreferenceFileFormat.h"

#include <optional>
#include <sstream>
#include <string_view>

#include "platform/HexDigit.h"

namespace {

constexpr std::string_view kHeader = "# Vizirivo Zivav preferences. Values are raw UTF-16LE bytes in hexadecimal.\n";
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
    std::string_view hex = rest.substr(0, secondBlank);
    name = secondBlank == std::string_view::npos ? std::string() : std::string(rest.substr(secondBlank + 1));
    value.type = *type;
    return decodeHex(hex, value.data);
}

} // namespace

bool PreferenceFileFormat::IsStorableName(const std::string& name)
{
    return name.find_first_of("\r\n") == std::string::npos;
}

bool PreferenceFileFormat::Parse(const std::string& text, PreferenceTable& table, int& badLine)
{
    std::istringstream lines(text);
    std::string line;
    std::optional<std::string> key;
    badLine = 0;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']') {
                badLine = number;
                return false;
            }
            key = line.substr(1, line.size() - 2);
            continue;
        }
        std::string name;
        PreferenceValue value;
        if (!key || !parseValueLine(line, name, value)) {
            badLine = number;
            return false;
        }
        table.Write(*key, name, value);
    }
    return true;
}

std::string PreferenceFileFormat::Serialize(const PreferenceTable& table)
{
    std::string out(kHeader);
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
        }
    }
    return out;
}
