// Keys and certificates made fresh for each test run through OpenSSL, so no
// certificate file in the tree can expire.
#pragma once

#include <string>

#include "foundation/OpenSslHandles.h"

namespace tpn_test {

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
