// Helpers shared by the message tests: a message as its text document, a
// document parsed into a message, and gzip streams made by hand.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "messages/XmlMessages.h"

namespace xml_test {

// The text form without its trailing zero byte.
inline std::string ToText(const TpnXml& message) {
    XmlBuffer buffer;
    buffer.isText = true;
    EXPECT_TRUE(TpnXml::SerializeToBuffer(buffer, message));
    std::string text(reinterpret_cast<const char*>(buffer.data), buffer.size - 1);
    delete[] buffer.data;
    return text;
}

inline std::string Bytes(const XmlBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

template <class T>
std::unique_ptr<T> Parse(const std::string& document) {
    T* parsed = nullptr;
    const bool ok =
        TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(document.data()), document.size(), &parsed);
    EXPECT_EQ(ok, parsed != nullptr);
    return std::unique_ptr<T>(parsed);
}

inline const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A document with the declaration and the given root content.
inline std::string Document(const std::string& root) {
    return kDeclaration + root;
}

// A gzip stream of payload as our writer makes it (header, raw deflate at
// level 6, CRC-32 and length).
inline std::string Gzip(const std::string& payload) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream.avail_in = static_cast<uInt>(payload.size());
    std::string deflated(deflateBound(&stream, payload.size()), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    out += deflated;
    const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (const uint32_t word : {crc, size}) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<char>((word >> shift) & 0xFF));
        }
    }
    return out;
}

}  // namespace xml_test
