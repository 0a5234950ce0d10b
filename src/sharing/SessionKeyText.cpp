/*
 * Decodes a hexadecimal session key into at most 32 bytes.
 */
#include "sharing/SessionKeyText.h"

#include "foundation/StringUtils.h"

#include <cstring>

namespace {

constexpr int kSessionKeyBytes = 32;

} // namespace

int hexToSessionKey(const char* text, unsigned char* bytes)
{
    if (text == nullptr || bytes == nullptr)
        return -1;
    size_t length = std::strlen(text);
    if (length % 2 != 0)
        return -1;
    int decoded = 0;
    // Example: 70 digits decode 32 bytes and return 32, the rest unchecked; 10 digits return 5,
    // too short to use.
    for (size_t i = 0; i < length && decoded < kSessionKeyBytes; i += 2) {
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return -1;
        bytes[decoded++] = static_cast<unsigned char>(high * 16 + low);
    }
    return decoded;
}
