/*
 * Draws the bytes from RAND_bytes and writes each one as two digits, high nibble first: byte 0x3A
 * gives "3A" or "3a".
 */
#include "RandomHex.h"

#include <openssl/rand.h>

#include <vector>

std::string randomHex(size_t bytes, bool upperCase)
{
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        return {};
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (unsigned char byte : random) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
