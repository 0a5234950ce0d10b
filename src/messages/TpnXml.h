// The base of every XML message class and the conversions between a message
// and the bytes that carry it (plain text, gzip, or either encrypted with a
// connection's session key).
//
// Every conversion builds and destroys its own binding context, so any
// thread may convert its own messages at any time.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/TpnLog.h"

struct soap;

typedef std::string TpnText;
typedef std::string TpnMessageName;

// The in-memory result of a serialisation. The caller sets isText before the
// conversion (true: text form, false: gzip form) and owns data afterwards
// (delete[]).
struct XmlBuffer {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    bool isText = false;
};

class TpnXml {
public:
    static constexpr int kSessionKeySize = 32;

    // The message's name: the root tag of its document and its first child.
    TpnMessageName xml_message_name;

    TpnXml();
    explicit TpnXml(const char* messageName);
    TpnXml(const TpnXml&) = default;
    TpnXml& operator=(const TpnXml&) = default;
    virtual ~TpnXml();

    // Binding operations; every message class overrides them.
    virtual long soap_type() const;
    virtual void soap_default(struct soap* context);
    virtual void soap_serialize(struct soap* context) const;
    virtual int soap_put(struct soap* context, const char* tag, const char* type) const;
    virtual int soap_out(struct soap* context, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap* context, const char* tag, const char* type);
    virtual void* soap_in(struct soap* context, const char* tag, const char* type);

    // Takes over the optional lists the reader allocated into this object
    // (the context would free them otherwise); classes with such lists
    // override it.
    virtual void AdoptReadLists(struct soap* context);

    // Writes message into buffer in the form buffer.isText selects; the text
    // form ends with a zero byte that size counts.
    [[nodiscard]] static bool SerializeToBuffer(XmlBuffer& buffer, const TpnXml& message);
    // The same bytes encrypted with the 32-byte session key. On failure the
    // buffer holds no data and size 0.
    [[nodiscard]] static bool SerializeAndEncryptToBuffer(const TpnXml& message, const unsigned char* sessionKey,
                                                          XmlBuffer& buffer);

    // Reads a document of class T (text, or gzip recognised by its first
    // byte); on success *out is a new T the caller deletes, else null.
    template <class T>
    [[nodiscard]] static bool ParseFromBuffer(const unsigned char* bytes, uint32_t length, T** out);
    template <class T>
    [[nodiscard]] static bool DecryptAndParseFromBuffer(const unsigned char* bytes, uint32_t length,
                                                        const unsigned char* sessionKey, T** obj);

    // Reads a document whose root is message's own name into message, which
    // the reader fills in place. False leaves message partly filled.
    [[nodiscard]] static bool ParseInto(const unsigned char* bytes, uint32_t length, TpnXml& message);

private:
    // Decrypts into a new[] buffer; false (and nothing allocated) on failure.
    [[nodiscard]] static bool Decrypt(const unsigned char* bytes, uint32_t length, const unsigned char* sessionKey,
                                      unsigned char** plain, uint32_t* plainLength);
};

template <class T>
bool TpnXml::ParseFromBuffer(const unsigned char* bytes, uint32_t length, T** out) {
    if (bytes == nullptr || out == nullptr) {
        return false;
    }
    *out = nullptr;
    T scratch;
    if (!ParseInto(bytes, length, scratch)) {
        return false;
    }
    *out = new T(scratch);
    return true;
}

template <class T>
bool TpnXml::DecryptAndParseFromBuffer(const unsigned char* bytes, uint32_t length, const unsigned char* sessionKey,
                                       T** obj) {
    if (bytes == nullptr || obj == nullptr) {
        return false;
    }
    *obj = nullptr;
    unsigned char* plain = nullptr;
    uint32_t plainLength = 0;
    if (!Decrypt(bytes, length, sessionKey, &plain, &plainLength)) {
        return false;
    }
    const bool success = ParseFromBuffer(plain, plainLength, obj);
    delete[] plain;
    TPN_ASSERT((success && *obj) || (!success && !(*obj)));
    return success;
}

// Masks length bytes in place: byte i is XORed with key byte
// (startOffset + i) mod 32. Applying it twice restores the data.
void XorWithSessionKey(unsigned char* data, uint32_t startOffset, const unsigned char* sessionKey, uint32_t length);
