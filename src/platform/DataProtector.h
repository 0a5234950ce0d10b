// Protection of small secrets (the account password) for the current user:
// a blob made by Protect opens with Unprotect only for the same user, and
// any change to it makes Unprotect fail.
#pragma once

#include <cstddef>
#include <memory>

// A byte buffer handed back by the protection calls: pbData holds cbData bytes.
struct DataBlob {
    std::unique_ptr<unsigned char[]> pbData;
    size_t cbData = 0;
};

class DataProtector {
public:
    virtual ~DataProtector() = default;

    // Each returns 0, or an errno-style code and leaves `out` alone.
    [[nodiscard]] virtual int Protect(const unsigned char* data, size_t size, DataBlob& out) = 0;
    [[nodiscard]] virtual int Unprotect(const unsigned char* blob, size_t size, DataBlob& out) = 0;
};
