/*
 * Makes fresh P-256 EC keys and X.509 v3 certificates with OpenSSL. A certificate is either a
 * self-signed CA or a leaf signed by such a CA, and keys and certificates can be written out as
 * PEM files. Both public makers share one private builder, which chooses the issuer, the
 * extensions and the signing key by whether an authority is given. A static counter gives each
 * certificate a distinct serial number.
 */
#include "network/TestCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace tpn_test {

namespace {

// Serial numbers are 1, 2, 3 and so on, in the order certificates are made during the process.
long nextSerial()
{
    static long serial = 1;
    return serial++;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    // The context names both the issuer and the subject, so that extensions which refer to the
    // issuer can be resolved.
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    ASSERT_NE(nullptr, extension);
    // X509_add_ext stores its own copy, so the local extension is freed afterwards.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

KeyAndCertificate makeCertificate(const std::string& commonName, const KeyAndCertificate* authority)
{
    KeyAndCertificate made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    X509* certificate = made.certificate.get();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), nextSerial());
    // The certificate is valid from one hour in the past to one day ahead, so it is already valid
    // when it is checked right after it is made.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, made.key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* issuer = authority != nullptr ? authority->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    if (authority == nullptr) {
        addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, issuer, NID_basic_constraints, "CA:FALSE");
    }
    EVP_PKEY* signingKey = authority != nullptr ? authority->key.get() : made.key.get();
    // EXPECT rather than ASSERT: a failed signature is reported, but the certificate is still
    // returned.
    EXPECT_GT(X509_sign(certificate, signingKey, EVP_sha256()), 0);
    return made;
}

} // namespace

KeyAndCertificate makeAuthority(const std::string& commonName)
{
    return makeCertificate(commonName, nullptr);
}

KeyAndCertificate makeSignedCertificate(const KeyAndCertificate& authority,
                                        const std::string& commonName)
{
    return makeCertificate(commonName, &authority);
}

void writeCertificatePem(const std::string& path, X509* certificate)
{
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1, PEM_write_X509(file, certificate));
    std::fclose(file);
}

void writeKeyPem(const std::string& path, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    // With no cipher given, the private key is written unencrypted.
    EXPECT_EQ(1, PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr));
    std::fclose(file);
}

} // namespace tpn_test
