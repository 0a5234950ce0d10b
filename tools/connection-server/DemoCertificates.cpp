/*
 * Generates two P-256 keys, then a self-signed CA certificate and a server certificate signed by
 * that CA, and writes them as three PEM files. makeCertificate fills in the serial, validity,
 * public key, subject and issuer, adds either CA or server extensions depending on whether an
 * issuer is given, and signs the result. addExtension builds each extension in a context that
 * names both issuer and subject. writePemFile recreates each file and sets its rights before its
 * writer callback runs.
 */
#include "DemoCertificates.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "foundation/OpenSslHandles.h"

namespace {

// 825 days expressed in seconds, 825 × 86400 = 71,280,000, added to the current time for notAfter.
constexpr long kValiditySeconds = 825L * 24 * 3600;

// The extension is built from its text form in a context naming issuer and subject, which is how
// "hash" can derive a key identifier. X509_add_ext appends a copy at the end (-1), so the built
// extension is freed here whether or not the add worked.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr)
        return false;
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `name` with `key`; self-signed when `issuer` is null.
CertificatePtr makeCertificate(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    CertificatePtr certificate(X509_new());
    X509* made = certificate.get();
    unsigned char serial[8];
    // Eight random bytes give a 64-bit serial, and a failing generator yields no certificate.
    if (RAND_bytes(serial, sizeof(serial)) != 1)
        return nullptr;
    // Clearing the top bit keeps the big-endian value positive as an ASN.1 INTEGER: a first byte
    // of 0xC3 becomes 0x43.
    serial[0] &= 0x7F; // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    bool built = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(made)) != nullptr;
    BN_free(number);
    // Version value 2 means X.509 v3. Starting notBefore an hour back lets peers whose clocks run
    // slightly behind still accept the certificate.
    built = built && X509_set_version(made, 2) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(made), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(made), kValiditySeconds) != nullptr &&
            X509_set_pubkey(made, key) == 1 &&
            X509_NAME_add_entry_by_NID(X509_get_subject_name(made), NID_commonName, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1;
    // A self-signed certificate names itself as issuer; a signed one copies the CA's subject name.
    X509* signer = issuer != nullptr ? issuer : made;
    built = built && X509_set_issuer_name(made, X509_get_subject_name(signer)) == 1;
    if (issuer == nullptr) {
        // CA extensions: allowed to sign certificates and CRLs, with a subject key identifier
        // taken from the key hash.
        built = built && addExtension(made, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                addExtension(made, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                addExtension(made, signer, NID_subject_key_identifier, "hash");
    } else {
        // Leaf extensions: not a CA, and valid for TLS server use. The subjectAltName carries the
        // name, so a serverName of "localhost" gives "DNS:localhost".
        built = built && addExtension(made, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                addExtension(made, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
                addExtension(made, signer, NID_ext_key_usage, "serverAuth") &&
                addExtension(made, signer, NID_subject_alt_name, "DNS:" + name);
    }
    // A self-signed certificate is signed with its own key, otherwise with the issuer's key;
    // X509_sign returns the signature length, so any value above zero is success.
    built = built && X509_sign(made, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0;
    // Any failed step yields null, and the handle frees the half-built certificate.
    return built ? std::move(certificate) : nullptr;
}

// Writes PEM blocks into a new file of the given mode (rights are set before
// anything secret is written).
template <class Writer>
bool writePemFile(const std::string& path, mode_t mode, Writer write)
{
    // Removing first makes fopen create a new file rather than truncate an existing one.
    std::remove(path.c_str());
    // umask is cleared only around fopen, so creation is not masked; the real rights come from
    // fchmod next.
    mode_t previous = umask(0);
    FILE* file = std::fopen(path.c_str(), "w");
    umask(previous);
    if (file == nullptr)
        return false;
    // The writer runs only after fchmod has narrowed the rights, so the private key is never in a
    // file that others can read.
    bool written = fchmod(fileno(file), mode) == 0 && write(file);
    // fclose always runs, and a failing close (for example a failed flush) also makes the write
    // fail.
    return std::fclose(file) == 0 && written;
}

} // namespace

bool makeDemoCertificates(const std::string& folder, const std::string& serverName, std::string& error)
{
    KeyPtr authorityKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!authorityKey || !serverKey) {
        error = "cannot make a key";
        return false;
    }
    // The server certificate is made only when the CA certificate exists, so one check of `server`
    // covers both.
    CertificatePtr authority = makeCertificate("Demo Connection Server CA", authorityKey.get(), nullptr, nullptr);
    CertificatePtr server =
        authority ? makeCertificate(serverName, serverKey.get(), authority.get(), authorityKey.get()) : nullptr;
    if (!server) {
        error = "cannot make the certificates";
        return false;
    }
    // An empty folder means the current directory, where nothing needs creating.
    if (!folder.empty()) {
        std::error_code failure;
        // The error code is only used for the message; an already existing folder passes the
        // is_directory check.
        std::filesystem::create_directories(folder, failure);
        if (!std::filesystem::is_directory(folder)) {
            error = "cannot create the folder " + folder + (failure ? ": " + failure.message() : "");
            return false;
        }
    }
    // A slash is added unless the folder is empty or already ends in one: "certs" gives
    // "certs/ca.pem" and "" gives "ca.pem".
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // Files are written in order, and the first failure stops the rest; server.pem holds the leaf
    // first and then the CA, so it serves as a chain.
    bool written =
        writePemFile(base + "ca.pem", 0644,
                     [&](FILE* file) { return PEM_write_X509(file, authority.get()) == 1; }) &&
        writePemFile(base + "server.pem", 0644,
                     [&](FILE* file) {
                         return PEM_write_X509(file, server.get()) == 1 &&
                                PEM_write_X509(file, authority.get()) == 1;
                     }) &&
        writePemFile(base + "server-key.pem", 0600, [&](FILE* file) {
            // The key is written unencrypted (no cipher), so its 0600 mode is what protects it.
            return PEM_write_PrivateKey(file, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        });
    if (!written)
        error = "cannot write the certificate files into " + folder;
    return written;
}
