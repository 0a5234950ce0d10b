/*
 * A gloox TLS layer over OpenSSL that works on memory buffers instead of a socket. gloox passes
 * received bytes to decrypt and outgoing text to encrypt. Encrypted records go back through
 * handleEncryptedData, and plain text through handleDecryptedData. init creates the context once,
 * and handshake creates a session. decrypt then steps the handshake until it completes and
 * finishHandshake reports the certificate. Certificate problems never stop the handshake:
 * verifyCallback collects them as status bits, which the handler judges from CertInfo.
 */
#include "xmpp/OpenSslTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>

#include <gloox/gloox.h>
#include <gloox/tlshandler.h>

#include "foundation/TpnLog.h"

namespace {

// Buffer size for draining SSL_read and the output buffer; 16384 bytes is the largest plaintext a
// TLS record carries.
constexpr size_t kReadChunk = 16384;

// Accepts IPv4 or IPv6 text. 16 bytes is room for either address form.
bool isIpLiteral(const std::string& name)
{
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The result always contains CertInvalid, plus one specific bit when the error is known. For
// example, an expired certificate gives CertInvalid|CertExpired, and an unlisted error gives
// CertInvalid alone.
int statusBitsFor(int error)
{
    int bits = gloox::CertInvalid;
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        bits |= gloox::CertSignerUnknown;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        bits |= gloox::CertExpired;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        bits |= gloox::CertNotActive;
        break;
    case X509_V_ERR_INVALID_CA:
        bits |= gloox::CertSignerNotCa;
        break;
    default:
        break;
    }
    return bits;
}

// Empty when the name is null or has no common name. Longer names are cut to fit the 256-byte
// buffer.
std::string commonName(X509_NAME* name)
{
    char text[256] = {};
    if (name == nullptr || X509_NAME_get_text_by_NID(name, NID_commonName, text, sizeof(text)) < 0)
        return std::string();
    return text;
}

// 0 when the time is absent or cannot be parsed. timegm reads the parts as UTC.
int unixTime(const ASN1_TIME* time)
{
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return 0;
    return static_cast<int>(timegm(&parts));
}

// Empties this thread's OpenSSL error queue and joins the messages with "; ". Gives an empty
// string when the queue is empty.
std::string openSslErrors()
{
    std::string text;
    while (unsigned long error = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(error, line, sizeof(line));
        text += text.empty() ? line : std::string("; ") + line;
    }
    return text;
}

} // namespace

OpenSslTls::OpenSslTls(gloox::TLSHandler* handler, const std::string& serverName)
    : gloox::TLSBase(handler, serverName)
{
}

// cleanup frees the session first, since it was made from the context freed after it.
OpenSslTls::~OpenSslTls()
{
    cleanup();
    SSL_CTX_free(_context);
}

// A second call returns the earlier result without making a new context. Client key and
// certificate files given here are not used.
bool OpenSslTls::init(const std::string&, const std::string&, const gloox::StringList& cacerts)
{
    if (_context != nullptr)
        return m_valid;
    _context = SSL_CTX_new(TLS_client_method());
    if (_context == nullptr)
        return false;
    SSL_CTX_set_min_proto_version(_context, TLS1_2_VERSION);
    // Every error is collected by the callback and judged afterwards.
    SSL_CTX_set_verify(_context, SSL_VERIFY_PEER, verifyCallback);
    setCACerts(cacerts);
    m_valid = true;
    return true;
}

void OpenSslTls::setCACerts(const gloox::StringList& cacerts)
{
    m_cacerts = cacerts;
    if (_context == nullptr)
        return;
    for (const std::string& file : cacerts) {
        if (SSL_CTX_load_verify_locations(_context, file.c_str(), nullptr) != 1)
            TPN_LOG(TPN_ERROR, "Cannot load trusted CA file %s: %s", file.c_str(), openSslErrors().c_str());
    }
}

void OpenSslTls::setClientCert(const std::string& clientKey, const std::string& clientCerts)
{
    m_clientKey = clientKey;
    m_clientCerts = clientCerts;
}

// Always returns 1, so verification never ends the handshake. Each failure is added to the _status
// of the object that handshake stored as app data.
int OpenSslTls::verifyCallback(int preverified, X509_STORE_CTX* store)
{
    if (preverified == 0) {
        SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = static_cast<OpenSslTls*>(SSL_get_app_data(ssl));
        self->_status |= statusBitsFor(X509_STORE_CTX_get_error(store));
    }
    return 1;
}

// Only one session at a time: it fails while _ssl exists. SSL reads from _fromServer and writes to
// _toServer. After SSL_set_bio the session owns both buffers, which is why cleanup only forgets
// them.
bool OpenSslTls::handshake()
{
    if (_context == nullptr || _ssl != nullptr)
        return false;
    _ssl = SSL_new(_context);
    _fromServer = BIO_new(BIO_s_mem());
    _toServer = BIO_new(BIO_s_mem());
    if (_ssl == nullptr || _fromServer == nullptr || _toServer == nullptr) {
        BIO_free(_fromServer);
        BIO_free(_toServer);
        _fromServer = _toServer = nullptr;
        cleanup();
        return false;
    }
    SSL_set_bio(_ssl, _fromServer, _toServer);
    SSL_set_app_data(_ssl, this);
    SSL_set_connect_state(_ssl);
    if (!isIpLiteral(m_server))
        SSL_set_tlsext_host_name(_ssl, m_server.c_str());
    // Clears bits from an earlier session before verification adds new ones.
    _status = 0;
    return stepHandshake();
}

// Output is sent even on failure, so an alert reaches the server. The handler called from
// sendPending may clean the session up, hence the _ssl check. WANT_READ or WANT_WRITE means
// waiting for decrypt to bring more data.
bool OpenSslTls::stepHandshake()
{
    const int result = SSL_do_handshake(_ssl);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(_ssl, result);
    sendPending();
    if (_ssl == nullptr)
        return false;
    if (error == SSL_ERROR_NONE) {
        finishHandshake();
        return true;
    }
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return true;
    TPN_LOG(TPN_ERROR, "TLS handshake with %s failed: %s", m_server.c_str(), openSslErrors().c_str());
    m_handler->handleHandshakeResult(this, false, m_certInfo);
    return false;
}

void OpenSslTls::finishHandshake()
{
    fillCertificateInfo();
    m_secure = true;
    m_handler->handleHandshakeResult(this, true, m_certInfo);
    // A refused certificate has cleaned the session up by now.
    if (_ssl != nullptr)
        deliverDecrypted();
}

// No peer certificate counts as invalid. The name check uses the IP check for address literals and
// the host check otherwise. chain is true only when no CertInvalid bit was collected.
void OpenSslTls::fillCertificateInfo()
{
    m_certInfo = gloox::CertInfo();
    X509* peer = SSL_get1_peer_certificate(_ssl);
    if (peer == nullptr) {
        _status |= gloox::CertInvalid;
    } else {
        const bool matches = isIpLiteral(m_server)
                                 ? X509_check_ip_asc(peer, m_server.c_str(), 0) == 1
                                 : X509_check_host(peer, m_server.c_str(), m_server.size(), 0, nullptr) == 1;
        if (!matches)
            _status |= gloox::CertWrongPeer;
        m_certInfo.issuer = commonName(X509_get_issuer_name(peer));
        m_certInfo.server = commonName(X509_get_subject_name(peer));
        m_certInfo.date_from = unixTime(X509_get0_notBefore(peer));
        m_certInfo.date_to = unixTime(X509_get0_notAfter(peer));
        X509_free(peer);
    }
    m_certInfo.status = _status;
    m_certInfo.chain = (_status & gloox::CertInvalid) == 0;
    m_certInfo.protocol = SSL_get_version(_ssl);
    const SSL_CIPHER* cipher = SSL_get_current_cipher(_ssl);
    m_certInfo.cipher = cipher ? SSL_CIPHER_get_name(cipher) : "";
    const int digest = cipher ? SSL_CIPHER_get_digest_nid(cipher) : NID_undef;
    // AEAD suites have no separate MAC.
    m_certInfo.mac = digest == NID_undef ? "AEAD" : OBJ_nid2sn(digest);
    m_certInfo.compression = "NULL";
}

// Reports the whole input as consumed, or -1 without a session. Before the handshake completes,
// the data only drives it.
int OpenSslTls::decrypt(const std::string& data)
{
    if (_ssl == nullptr)
        return -1;
    BIO_write(_fromServer, data.data(), static_cast<int>(data.size()));
    if (!m_secure) {
        stepHandshake();
        return static_cast<int>(data.size());
    }
    deliverDecrypted();
    return static_cast<int>(data.size());
}

// Reads until SSL_read has no more complete records. The plain text is then handed over in one
// call.
void OpenSslTls::deliverDecrypted()
{
    std::string plain;
    char buffer[kReadChunk];
    for (;;) {
        const int read = SSL_read(_ssl, buffer, sizeof(buffer));
        if (read <= 0)
            break;
        plain.append(buffer, static_cast<size_t>(read));
    }
    // Reading may have produced records to send (session tickets, key updates).
    sendPending();
    if (!plain.empty() && _ssl != nullptr)
        m_handler->handleDecryptedData(this, plain);
}

// Fails until the handshake completes. Empty data only flushes pending records.
bool OpenSslTls::encrypt(const std::string& data)
{
    if (_ssl == nullptr || !m_secure)
        return false;
    if (!data.empty() && SSL_write(_ssl, data.data(), static_cast<int>(data.size())) <= 0) {
        TPN_LOG(TPN_ERROR, "TLS write to %s failed: %s", m_server.c_str(), openSslErrors().c_str());
        return false;
    }
    sendPending();
    return true;
}

// Drains everything waiting in the output buffer and sends it to the handler as one string.
void OpenSslTls::sendPending()
{
    std::string records;
    char buffer[kReadChunk];
    while (BIO_ctrl_pending(_toServer) > 0) {
        const int read = BIO_read(_toServer, buffer, sizeof(buffer));
        if (read <= 0)
            break;
        records.append(buffer, static_cast<size_t>(read));
    }
    if (!records.empty())
        m_handler->handleEncryptedData(this, records);
}

// SSL_free also frees the attached buffers. The context is kept, so handshake can start a new
// session. Clearing the error queue keeps stale errors out of later openSslErrors text.
void OpenSslTls::cleanup()
{
    SSL_free(_ssl);
    _ssl = nullptr;
    _fromServer = nullptr;
    _toServer = nullptr;
    m_secure = false;
    _status = 0;
    m_certInfo = gloox::CertInfo();
    ERR_clear_error();
}
