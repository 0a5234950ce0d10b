/*
 * Formats song lengths and file sizes for status lines, replaces characters that Windows file
 * names cannot hold, and builds the HTTP address from which a share serves one song.
 */
#include "plugins/browse/SongText.h"

#include <cstdio>

// Tenths are truncated, and each exact boundary takes the longer form. For example, 9000 gives
// "2.5 hours", 90000 gives "1.0 days", 60 gives "60 secs" and 61 gives "1:01".
std::string formatLength(uint64_t seconds)
{
    char text[64];
    unsigned long long s = seconds;
    if (s >= 86400)
        std::snprintf(text, sizeof text, "%llu.%1llu days", s / 86400, ((s / 3600) % 24) * 10 / 24);
    else if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu.%1llu hours", s / 3600, ((s / 60) % 60) / 6);
    else if (s <= 60)
        std::snprintf(text, sizeof text, "%llu secs", s);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", (s / 60) % 60, s % 60);
    return text;
}

std::string formatSize(uint64_t value, SizeUnit unit)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int index = static_cast<int>(unit);
    char text[64];
    if (value <= 1024) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(value), units[index]);
        return text;
    }
    ++index;
    while (value > 1049599 && index < 4) {
        value >>= 10;
        ++index;
    }
    std::snprintf(text, sizeof text, "%llu.%02llu %s", static_cast<unsigned long long>(value >> 10),
                  static_cast<unsigned long long>(((value & 1023) * 100) >> 10), units[index]);
    return text;
}

std::string safeFileName(std::string_view name)
{
    std::string safe(name);
    for (char& c : safe)
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            c = '_';
    // A name made only of dots ends up empty.
    while (!safe.empty() && safe.back() == '.')
        safe.pop_back();
    return safe;
}

std::string playAddress(const PlayPlace& place, uint32_t database, uint32_t song, std::string_view format)
{
    char host[16];
    // A set address prints as a dotted quad and wins over the host name, and a session of 0 adds
    // no query. For example, port 3689, database 1, song 42, format "m4a" and session 7 end in
    // ":3689/databases/1/items/42.mp3?session-id=7".
    if (place.address != std::array<uint8_t, 4>{})
        std::snprintf(host, sizeof host, "%u.%u.%u.%u", place.address[0], place.address[1], place.address[2],
                      place.address[3]);
    char path[96];
    std::snprintf(path, sizeof path, ":%u/databases/%u/items/%u.", static_cast<unsigned>(place.port), database, song);
    std::string address = "http://";
    address.append(place.address != std::array<uint8_t, 4>{} ? std::string_view(host) : std::string_view(place.host));
    address.append(path);
    address.append(format == "m4a" ? std::string_view("mp3") : format);
    if (place.session) {
        address.append("?session-id=");
        address.append(std::to_string(place.session));
    }
    return address;
}
