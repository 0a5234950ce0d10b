// Keys and certificates made fresh for each test run through OpenSSL, so no
// certificate file in the tree can expire.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tpn_test {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertificatePtr = std::unique_ptr<X509, CertificateDeleter>;

struct KeyAndCertificate {
    KeyPtr key;
    CertificatePtr certificate;
};

// A self-signed CA whose common name is `commonName`.
KeyAndCertificate makeAuthority(const std::string& commonName);
// An end-entity certificate for `commonName` signed by `authority`.
KeyAndCertificate makeSignedCertificate(const KeyAndCertificate& authority,
                                        const std::string& commonName);

// PEM files.
void writeCertificatePem(const std::string& path, X509* certificate);
void writeKeyPem(const std::string& path, EVP_PKEY* key);

} // namespace tpn_test
