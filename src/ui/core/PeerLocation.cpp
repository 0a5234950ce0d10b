/*
 * Builds the default location name from the host name. The case mapping is ASCII-only and does not
 * depend on the locale.
 */
#include "ui/core/PeerLocation.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

// Short computer names are limited to 15 characters.
constexpr size_t kComputerNameLength = 15;
// Counts UTF-16 units of the result; each input byte gives exactly one.
constexpr size_t kLocationLength = 32;
constexpr size_t kLocationMinimum = 3;

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string ComputerNameFromHostName(const std::string& hostName) {
    // With no "." find gives npos, and the whole host name is kept.
    std::string name = hostName.substr(0, hostName.find('.'));
    if (name.size() > kComputerNameLength)
        name.resize(kComputerNameLength);
    for (char& c : name)
        c = ToUpperAscii(c);
    return name;
}

std::string LocalComputerName() {
    // One byte more than is passed to gethostname, zero-filled, so the name stays terminated even
    // when it is cut.
    char hostName[HOST_NAME_MAX + 1] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0)
        return std::string();
    return ComputerNameFromHostName(hostName);
}

std::u16string DefaultPeerLocation(const std::string& computerName) {
    std::u16string location;
    for (size_t i = 0; i < computerName.size() && location.size() < kLocationLength; ++i) {
        unsigned char c = static_cast<unsigned char>(computerName[i]);
        // strchr also matches the string's terminator, so a 0 byte is excluded here and becomes
        // "?" below.
        if (std::strchr(" \"&'/:<>@", c) != nullptr && c != 0)
            location += u'_';
        // Below decimal 20, not 32: locations made earlier were made so.
        else if (c < 20 || c > 126)
            location += u'?';
        else
            location += static_cast<char16_t>(i == 0 ? c : ToLowerAscii(static_cast<char>(c)));
    }
    // Example: "db1.lan" gives "DB1", then "Db1" (3 units, kept); "pc" gives "PC", then "Pc", then
    // "Pc_System".
    if (location.size() < kLocationMinimum)
        location += u"_System";
    return location;
}

std::u16string DefaultPeerLocation() { return DefaultPeerLocation(LocalComputerName()); }
