// Owning pointers for the OpenSSL objects that the code makes and frees
// itself, so every path out of a function frees them once.
#pragma once

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

template <auto Free>
struct OpenSslDeleter {
    template <class Handle>
    void operator()(Handle* handle) const { Free(handle); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX_free>>;
