/*
 * Encrypts and decrypts one whole buffer per call with AES-256-CBC, using an OpenSSL cipher
 * context that makeKey sets up for that call alone. Each call checks its arguments, clears both
 * outputs, runs one update and one final step into a new[] buffer and releases that buffer to the
 * caller only when every step succeeded; on any failure the unique_ptr frees it and the outputs
 * stay null and 0.
 */
#include "foundation/TpnCrypto.h"

#include "foundation/OpenSslHandles.h"
#include "foundation/TpnLog.h"

namespace {

// The AES block size in bytes, which fixes the padding step, the size of the encryption buffer and
// the whole-block rule on decryption.
constexpr int kBlockSize = 16;

// Sets the context up for one buffer; padding is done by the library
// (PKCS #7 is its default) but checked again on decryption below.
CipherContextPtr makeKey(const unsigned char* key, bool encrypt)
{
    static const unsigned char zeroIv[kBlockSize] = {};
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    // A null context or a failed init both give null, which each caller turns into a logged
    // failure.
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, zeroIv, encrypt ? 1 : 0) != 1)
        return nullptr;
    return context;
}

} // namespace

bool TpnCrypto::Encrypt(unsigned char** output, int* outputLength, const unsigned char* key,
                        const unsigned char* input, int inLength)
{
    // Checked before the outputs are cleared, so on a bad argument *output and *outputLength keep
    // whatever the caller had in them.
    if (!output || !outputLength || !input || inLength <= 0) {
        TPN_LOG(TPN_ERROR, "Invalid function parameters");
        return false;
    }
    *output = nullptr;
    *outputLength = 0;
    CipherContextPtr context = makeKey(key, true);
    if (!context) {
        TPN_LOG(TPN_ERROR, "Error calling makeKey");
        return false;
    }
    // Padding always adds 1 to 16 bytes. Examples: 20 input bytes give 16 * (1 + 1) = 32; 32 input
    // bytes give 16 * (2 + 1) = 48, a whole extra padding block.
    const int capacity = kBlockSize * (inLength / kBlockSize + 1);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity]);
    int written = 0;
    int finalWritten = 0;
    bool ok = EVP_CipherUpdate(context.get(), buffer.get(), &written, input, inLength) == 1 &&
              EVP_CipherFinal_ex(context.get(), buffer.get() + written, &finalWritten) == 1;
    // Since padding always adds bytes, a total shorter than the input means the library did not
    // produce a whole ciphertext.
    if (!ok || written + finalWritten < inLength) {
        TPN_LOG(TPN_ERROR, "Error calling padEncryt");
        return false;
    }
    *output = buffer.release();
    *outputLength = written + finalWritten;
    return true;
}

bool TpnCrypto::Decrypt(int* outputLength, const unsigned char* key, const unsigned char* input, int inLength,
                        unsigned char** output)
{
    if (!input || inLength <= 0 || !output || !outputLength) {
        TPN_LOG(TPN_ERROR, "Invalid function parameters");
        return false;
    }
    *output = nullptr;
    *outputLength = 0;
    CipherContextPtr context = makeKey(key, false);
    if (!context) {
        TPN_LOG(TPN_ERROR, "Error calling makeKey");
        return false;
    }
    // The plaintext is the ciphertext without its 1 to 16 padding bytes, so inLength bytes are
    // enough to hold it.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[inLength]);
    int written = 0;
    int finalWritten = 0;
    // The length is checked first, so 40 bytes, which is not a whole number of blocks, fails
    // without calling the library. A bad padding block makes the final step fail.
    bool ok = inLength % kBlockSize == 0 &&
              EVP_CipherUpdate(context.get(), buffer.get(), &written, input, inLength) == 1 &&
              EVP_CipherFinal_ex(context.get(), buffer.get() + written, &finalWritten) == 1;
    // A lone padding block decrypts to nothing; no sender produces that.
    if (!ok || written + finalWritten == 0) {
        TPN_LOG(TPN_ERROR, "Error calling padDecrypt");
        return false;
    }
    *output = buffer.release();
    *outputLength = written + finalWritten;
    return true;
}
