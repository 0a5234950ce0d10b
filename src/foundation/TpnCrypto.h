// Session-key cipher for the XML messages two peers exchange.
//
// AES-256 in CBC mode with an all-zero initial vector and PKCS #7 padding:
// the same plaintext under the same key always gives the same ciphertext,
// which peers rely on. Both calls keep their cipher state on the stack and
// may run on several threads at once.
#pragma once

class TpnCrypto {
public:
    static constexpr int kKeySize = 32;

    // Encrypts inLength bytes under the 32-byte key. On success *output is a
    // new[] buffer the caller owns, holding 16 * (inLength / 16 + 1) bytes.
    // On failure *output is null and *outputLength 0.
    [[nodiscard]] static bool Encrypt(unsigned char** output, int* outputLength, const unsigned char* key,
                                      const unsigned char* input, int inLength);

    // Decrypts and strips the padding. Fails for a length that is not a
    // whole number of blocks, bad padding, or an empty plaintext.
    [[nodiscard]] static bool Decrypt(int* outputLength, const unsigned char* key, const unsigned char* input,
                                      int inLength, unsigned char** output);
};
