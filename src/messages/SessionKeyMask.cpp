/*
 * Masks a byte range in place by XOR with a repeating 32-byte session key.
 */
#include "messages/TpnXml.h"

void XorWithSessionKey(unsigned char* data, uint32_t startOffset, const unsigned char* sessionKey, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        data[i] ^= sessionKey[(startOffset + i) % TpnXml::kSessionKeySize];
    }
}
