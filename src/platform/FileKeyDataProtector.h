// Data protection under a per-user random key kept in a file of mode 0600.
//
// Blob layout: one format byte (1), a 12-byte random nonce, the ciphertext
// (as long as the clear data) and the 16-byte AES-256-GCM tag; the format
// byte is authenticated too. Protect creates the key file when it is
// missing (two processes racing to create it end up sharing one key);
// Unprotect never creates it. The key is read on every call.
#pragma once

#include <string>

#include "platform/DataProtector.h"

class FileKeyDataProtector : public DataProtector {
public:
    static constexpr size_t kKeySize = 32;

    explicit FileKeyDataProtector(std::string keyPath);

    [[nodiscard]] int Protect(const unsigned char* data, size_t size, DataBlob& out) override;
    [[nodiscard]] int Unprotect(const unsigned char* blob, size_t size, DataBlob& out) override;

private:
    int LoadKey(std::string& key) const;
    int LoadOrCreateKey(std::string& key) const;

    std::string _keyPath;
};
