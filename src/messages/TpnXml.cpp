/*
 * Implements the base message's binding forwarders and the conversions between a message and its
 * bytes. Writing goes through writeForm, which writes the message under its own name as root tag
 * via writeXmlDocument. The output is gzip-compressed unless the buffer asks for text, and the
 * text form gets a trailing zero. SerializeToBuffer copies those bytes into a new[] array, while
 * SerializeAndEncryptToBuffer hands them to TpnCrypto::Encrypt instead. Reading goes through
 * ParseInto, which passes the bytes to readXmlDocument and lets the object's virtual soap_get fill
 * it, then AdoptReadLists. Decrypt serves the header's decrypting template.
 */
#include "messages/TpnXml.h"

#include <cstring>

#include "XmlBindingH.h"
#include "foundation/TpnCrypto.h"
#include "messages/XmlDocument.h"

namespace {

// The bytes a serialisation hands out: the text form keeps a zero byte.
std::string writeForm(const TpnXml& message, bool isText) {
    // isText true means the text form, so its negation is the compress flag: false writes gzip.
    std::string bytes = writeXmlDocument(!isText, [&message](struct soap* context) {
        message.soap_serialize(context);
        (void)message.soap_put(context, message.xml_message_name.c_str(), nullptr);
    });
    if (isText) {
        // The zero byte is counted, so a 5-byte document yields 6 bytes, and readXmlDocument stops
        // at it with strnlen.
        bytes.push_back('\0');
    }
    return bytes;
}

}  // namespace

// This default name is the root tag ParseInto expects when reading into a plain TpnXml.
TpnXml::TpnXml() : xml_message_name("TpnXml") {}

TpnXml::TpnXml(const char* messageName) : xml_message_name(messageName) {}

TpnXml::~TpnXml() = default;

long TpnXml::soap_type() const {
    return SOAP_TYPE_TpnXml;
}

void TpnXml::soap_default(struct soap* context) {
    soap_default_TpnXml(context, this);
}

void TpnXml::soap_serialize(struct soap* context) const {
    soap_serialize_TpnXml(context, this);
}

int TpnXml::soap_put(struct soap* context, const char* tag, const char* type) const {
    return soap_put_TpnXml(context, this, tag, type);
}

int TpnXml::soap_out(struct soap* context, const char* tag, int id, const char* type) const {
    return soap_out_TpnXml(context, tag, id, this, type);
}

void* TpnXml::soap_get(struct soap* context, const char* tag, const char* type) {
    return soap_get_TpnXml(context, this, tag, type);
}

void* TpnXml::soap_in(struct soap* context, const char* tag, const char* type) {
    return soap_in_TpnXml(context, tag, this, type);
}

// The base holds no optional lists, so there is nothing to take over.
void TpnXml::AdoptReadLists(struct soap*) {}

bool TpnXml::SerializeToBuffer(XmlBuffer& buffer, const TpnXml& message) {
    const std::string bytes = writeForm(message, buffer.isText);
    // The caller owns this array and frees it with delete[]; size counts every byte, the trailing
    // zero included.
    buffer.data = new unsigned char[bytes.size()];
    std::memcpy(buffer.data, bytes.data(), bytes.size());
    buffer.size = static_cast<uint32_t>(bytes.size());
    return true;
}

bool TpnXml::SerializeAndEncryptToBuffer(const TpnXml& message, const unsigned char* sessionKey, XmlBuffer& buffer) {
    const std::string bytes = writeForm(message, buffer.isText);
    int encryptedLength = 0;
    const bool encrypted =
        TpnCrypto::Encrypt(&buffer.data, &encryptedLength, sessionKey,
                           reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // On failure the cipher leaves no data and a length of 0.
    buffer.size = static_cast<uint32_t>(encryptedLength);
    return encrypted;
}

bool TpnXml::ParseInto(const unsigned char* bytes, uint32_t length, TpnXml& message) {
    // The root must carry the name a default object of the class has.
    const std::string expectedTag = message.xml_message_name;
    // readXmlDocument undoes gzip or cuts at the zero byte before this callback runs, so either
    // form reaches soap_get as plain XML.
    return readXmlDocument(bytes, length, [&](struct soap* context) {
        const bool success = message.soap_get(context, expectedTag.c_str(), nullptr) != nullptr;
        // Also after a failure: what the object holds is its own to delete.
        message.AdoptReadLists(context);
        return success;
    });
}

bool TpnXml::Decrypt(const unsigned char* bytes, uint32_t length, const unsigned char* sessionKey,
                     unsigned char** plain, uint32_t* plainLength) {
    int decryptedLength = 0;
    *plain = nullptr;
    // *plain is reset first so it never keeps a caller's old value when the call fails.
    if (!TpnCrypto::Decrypt(&decryptedLength, sessionKey, bytes, static_cast<int>(length), plain)) {
        return false;
    }
    *plainLength = static_cast<uint32_t>(decryptedLength);
    return true;
}
