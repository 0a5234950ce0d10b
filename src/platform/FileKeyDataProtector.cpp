/*
 * Protects data with AES-256-GCM under a random key kept in a private file. Protect loads the key,
 * or creates it on first use. It then builds a blob of a format byte, a 12-byte random nonce, the
 * ciphertext and a 16-byte tag, with the format byte authenticated as associated data. Unprotect
 * only loads an existing key, checks the size and format byte, and returns EBADMSG when the tag
 * does not verify. The key file is created exclusively, so processes racing on first use settle on
 * one key.
 */
#include "platform/FileKeyDataProtector.h"

#include <algorithm>
#include <cerrno>

#include <openssl/rand.h>

#include "foundation/OpenSslHandles.h"
#include "platform/PrivateFile.h"

namespace {

constexpr unsigned char kFormat = 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Twenty-nine bytes in all: 4 clear bytes make a 33-byte blob.
constexpr size_t kOverhead = 1 + kNonceSize + kTagSize;

const unsigned char* keyBytes(const std::string& key)
{
    return reinterpret_cast<const unsigned char*>(key.data());
}

} // namespace

FileKeyDataProtector::FileKeyDataProtector(std::string keyPath) : _keyPath(std::move(keyPath))
{
}

int FileKeyDataProtector::LoadKey(std::string& key) const
{
    if (_keyPath.empty())
        return ENOENT;
    int error = PrivateFile::Read(_keyPath, key);
    if (error != 0)
        return error;
    // A key file of the wrong size is reported as EBADMSG and is not replaced.
    return key.size() == kKeySize ? 0 : EBADMSG;
}

int FileKeyDataProtector::LoadOrCreateKey(std::string& key) const
{
    int error = LoadKey(key);
    // Only a missing key file leads to creation; read errors and a wrong-size key are returned as
    // they are.
    if (error != ENOENT || _keyPath.empty())
        return error;
    std::string fresh(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(fresh.size())) != 1)
        return EIO;
    error = PrivateFile::MakeFolder(PrivateFile::ParentFolder(_keyPath));
    if (error != 0)
        return error;
    error = PrivateFile::CreateExclusively(_keyPath, fresh);
    if (error == EEXIST)
        return LoadKey(key); // another process made it first: use theirs
    if (error == 0)
        key.swap(fresh);
    return error;
}

int FileKeyDataProtector::Protect(const unsigned char* data, size_t size, DataBlob& out)
{
    std::string key;
    int error = LoadOrCreateKey(key);
    if (error != 0)
        return error;
    const size_t blobSize = kOverhead + size;
    std::unique_ptr<unsigned char[]> blob(new unsigned char[blobSize]);
    unsigned char* nonce = blob.get() + 1;
    unsigned char* cipherText = nonce + kNonceSize;
    unsigned char* tag = cipherText + size;
    blob[0] = kFormat;
    // Early returns leave out untouched.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return EIO;
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes(key), nonce) == 1 &&
              EVP_EncryptUpdate(context.get(), nullptr, &written, blob.get(), 1) == 1 &&
              EVP_EncryptUpdate(context.get(), cipherText, &written, data, static_cast<int>(size)) == 1 &&
              EVP_EncryptFinal_ex(context.get(), cipherText + written, &finalWritten) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok)
        return EIO;
    out.pbData = std::move(blob);
    out.cbData = blobSize;
    return 0;
}

int FileKeyDataProtector::Unprotect(const unsigned char* blob, size_t size, DataBlob& out)
{
    // Checked before any header byte is read; a blob shorter than 29 bytes cannot hold the format
    // byte, nonce and tag.
    if (size < kOverhead || blob[0] != kFormat)
        return EBADMSG;
    std::string key;
    int error = LoadKey(key);
    if (error != 0)
        return error;
    const unsigned char* nonce = blob + 1;
    const unsigned char* cipherText = nonce + kNonceSize;
    const size_t clearSize = size - kOverhead;
    unsigned char tag[kTagSize];
    // The tag is the last 16 bytes, right after the ciphertext.
    std::copy(cipherText + clearSize, cipherText + clearSize + kTagSize, tag);
    // One spare byte so that an empty clear text still has a buffer.
    std::unique_ptr<unsigned char[]> clear(new unsigned char[clearSize + 1]);
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes(key), nonce) == 1 &&
              EVP_DecryptUpdate(context.get(), nullptr, &written, blob, 1) == 1 &&
              EVP_DecryptUpdate(context.get(), clear.get(), &written, cipherText, static_cast<int>(clearSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1;
    if (!ok)
        return EIO;
    // The tag is verified here; on failure the decrypted buffer is dropped and out is left alone.
    if (EVP_DecryptFinal_ex(context.get(), clear.get() + written, &finalWritten) != 1)
        return EBADMSG; // wrong key, or the blob was changed
    out.pbData = std::move(clear);
    out.cbData = clearSize;
    return 0;
}
