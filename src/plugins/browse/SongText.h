// Texts the song views and the player hand-off make of a song: the length
// and size formats of the status line, the play address and safe file names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// "45 secs", "1:01", "2.0 hours", "1.0 days".
std::string formatLength(uint64_t seconds);

enum class SizeUnit { Bytes, KB, MB, GB, TB };
// "1000 KB", "2.00 MB": the value in the given starting unit.
std::string formatSize(uint64_t value, SizeUnit unit);

// Quotes, asterisks, slashes, colons, angle brackets, question marks,
// backslashes and pipes become "_"; trailing dots go.
std::string safeFileName(std::string_view name);

struct PlayPlace {
    std::string host;
    uint16_t port = 0;
    std::array<uint8_t, 4> address{};
    uint32_t session = 0;
};

// http://address:port/databases/D/items/S.ext[?session-id=N]; an "m4a"
// song is asked for as ".mp3", which the share transcodes.
std::string playAddress(const PlayPlace& place, uint32_t database, uint32_t song, std::string_view format);
