// Parsing of received STUN datagrams (the receiving half of the codec).
//
// Every value is checked against its attribute's limits before it is
// copied; a datagram that breaks one is refused as a whole.
#include <cstring>
#include <iostream>

#include "nat/StunCodec.h"

namespace {

uint16_t readU16(const unsigned char* p)
{
    // Big-endian: bytes 0x12 0x34 read as 0x1234.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t readU32(const unsigned char* p)
{
    return (static_cast<uint32_t>(readU16(p)) << 16) | readU16(p + 2);
}

bool parseAddress(const unsigned char* value, int length, StunAtrAddress4& result)
{
    // The value must be exactly 8 bytes: pad, family, port, address.
    if (length != 8) {
        std::cerr << "hdrLen wrong for Address" << std::endl;
        return false;
    }
    result.pad = value[0];
    result.family = value[1];
    // IPv6 is refused with its own line, and any family other than IPv4 is refused too. Fields are
    // written before the checks, but a refusal makes the whole parse fail.
    if (result.family == kStunFamilyIPv6) {
        std::cerr << "ipv6 not supported" << std::endl;
        return false;
    }
    if (result.family != kStunFamilyIPv4) {
        std::cerr << "bad address family: " << static_cast<int>(result.family) << std::endl;
        return false;
    }
    // Converted from network order, so the stored port and address are in host order.
    result.ipv4.port = readU16(value + 2);
    result.ipv4.addr = readU32(value + 4);
    return true;
}

bool parseChangeRequest(const unsigned char* value, int length, StunAtrChangeRequest& result)
{
    if (length != 4) {
        std::cerr << "hdr length = " << length << " expecting " << sizeof(result) << std::endl;
        std::cerr << "Incorrect size for ChangeRequest" << std::endl;
        return false;
    }
    result.value = readU32(value);
    return true;
}

bool parseString(const unsigned char* value, int length, StunAtrString& result)
{
    // Example: length 8 passes, 254 fails the multiple-of-4 check and 256 fails the size check.
    // The bytes are copied as they are, with sizeValue giving their count.
    if (length >= static_cast<int>(sizeof(result.value))) {
        std::cerr << "String is too large" << std::endl;
        return false;
    }
    if (length % 4 != 0) {
        std::cerr << "Bad length string " << length << std::endl;
        return false;
    }
    memcpy(result.value, value, length);
    result.sizeValue = static_cast<uint16_t>(length);
    return true;
}

bool parseIntegrity(const unsigned char* value, int length, StunAtrIntegrity& result)
{
    if (length != static_cast<int>(sizeof(result.hash))) {
        std::cerr << "MessageIntegrity must be 20 bytes" << std::endl;
        return false;
    }
    memcpy(result.hash, value, sizeof(result.hash));
    return true;
}

bool parseError(const unsigned char* value, int length, StunAtrError& result)
{
    // Accepted lengths run from 4 to 259, so the reason is at most 255 bytes and reason[255] is
    // left for the NUL.
    if (length > 4 + static_cast<int>(sizeof(result.reason)) - 1) {
        std::cerr << "head on Error too large" << std::endl;
        return false;
    }
    if (length < 4)
        return false;
    result.pad = readU16(value);
    result.errorClass = value[2];
    result.number = value[3];
    // Example: length 10 gives class and number plus a 6-byte reason, terminated at reason[6].
    result.sizeReason = static_cast<uint16_t>(length - 4);
    memcpy(result.reason, value + 4, result.sizeReason);
    result.reason[result.sizeReason] = '\0';
    return true;
}

bool parseUnknown(const unsigned char* value, int length, StunAtrUnknown& result)
{
    // The length must be at most 16 bytes and a multiple of 4, so 0, 4, 8, 12 or 16. Each two
    // bytes give one type, up to the 8 the array holds.
    if (length > 2 * kStunMaxUnknownAttributes || length % 4 != 0)
        return false;
    result.numAttributes = static_cast<uint16_t>(length / 2);
    for (int i = 0; i < result.numAttributes; ++i)
        result.attrType[i] = readU16(value + 2 * i);
    return true;
}

// Parses one attribute's value into the message. Returns the attribute's
// name as refusals spell it when the value breaks its limits, "" when it was
// taken, and nullptr for an unknown mandatory type (< 0x8000).
const char* parseAttribute(uint16_t type, const unsigned char* value, int length, StunMessage& message)
{
    switch (type) {
    case kStunMappedAddress:
        // Each presence flag is raised before its value is checked; a refused value makes the
        // whole parse return false.
        message.hasMappedAddress = true;
        return parseAddress(value, length, message.mappedAddress) ? "" : "MappedAddress";
    case kStunResponseAddress:
        message.hasResponseAddress = true;
        return parseAddress(value, length, message.responseAddress) ? "" : "ResponseAddress";
    case kStunChangeRequest:
        message.hasChangeRequest = true;
        return parseChangeRequest(value, length, message.changeRequest) ? "" : "ChangeRequest";
    case kStunSourceAddress:
        message.hasSourceAddress = true;
        return parseAddress(value, length, message.sourceAddress) ? "" : "SourceAddress";
    case kStunChangedAddress:
        message.hasChangedAddress = true;
        return parseAddress(value, length, message.changedAddress) ? "" : "ChangedAddress";
    case kStunUsername:
        message.hasUsername = true;
        return parseString(value, length, message.username) ? "" : "Username";
    case kStunPassword:
        message.hasPassword = true;
        return parseString(value, length, message.password) ? "" : "Password";
    case kStunMessageIntegrity:
        message.hasMessageIntegrity = true;
        return parseIntegrity(value, length, message.messageIntegrity) ? "" : "MessageIntegrity";
    case kStunErrorCode:
        message.hasErrorCode = true;
        return parseError(value, length, message.errorCode) ? "" : "ErrorCode";
    case kStunUnknownAttribute:
        message.hasUnknownAttributes = true;
        return parseUnknown(value, length, message.unknownAttributes) ? "" : "UnknownAttribute";
    case kStunReflectedFrom:
        message.hasReflectedFrom = true;
        return parseAddress(value, length, message.reflectedFrom) ? "" : "ReflectedFrom";
    case kStunXorMappedAddress:
        message.hasXorMappedAddress = true;
        return parseAddress(value, length, message.xorMappedAddress) ? "" : "XorMappedAddress";
    case kStunXorOnly:
        // XOR-ONLY is taken on its presence alone; its value bytes, if any, are skipped by the
        // caller.
        message.xorOnly = true;
        return "";
    case kStunServerName:
        message.hasServerName = true;
        return parseString(value, length, message.serverName) ? "" : "ServerName";
    case kStunSecondaryAddress:
        message.hasSecondaryAddress = true;
        return parseAddress(value, length, message.secondaryAddress) ? "" : "secondaryAddress";
    default:
        // Optional attributes (0x8000 and above) may be skipped, mandatory ones not.
        return type >= 0x8000 ? "" : nullptr;
    }
}

} // namespace

bool stunParseMessage(const unsigned char* buffer, int bufferLength, StunMessage& message)
{
    // Cleared first, so an attribute absent from the datagram reads as false with a zero value. A
    // later duplicate of an attribute overwrites the earlier one.
    message = StunMessage{};
    // A null buffer, or one shorter than the 20-byte header, is refused before anything is read.
    if (!buffer || bufferLength < kStunHeaderSize) {
        std::cerr << "Bad message" << std::endl;
        return false;
    }
    message.msgHdr.msgType = readU16(buffer);
    message.msgHdr.msgLength = readU16(buffer + 2);
    // The 16 bytes after type and length are the transaction id, whose first byte the client
    // matches answers on.
    memcpy(message.msgHdr.id, buffer + 4, sizeof(message.msgHdr.id));
    // The length field must account for the datagram exactly: a 28-byte datagram needs length 8.
    // Trailing bytes and a short datagram are refused alike.
    if (message.msgHdr.msgLength + kStunHeaderSize != bufferLength) {
        std::cerr << "Message header length doesn't match message size: " << message.msgHdr.msgLength << " - "
                  << bufferLength << std::endl;
        return false;
    }

    const unsigned char* body = buffer + kStunHeaderSize;
    // Walks the body as type-length-value attributes. Each step consumes 4 header bytes plus the
    // value length, with no rounding up between attributes.
    int left = message.msgHdr.msgLength;
    while (left > 0) {
        // A header cut short by the end of the message is refused like an
        // attribute whose value runs past it.
        if (left < 4) {
            std::cerr << "claims attribute is larger than size of message" << std::endl;
            return false;
        }
        const uint16_t type = readU16(body);
        const int length = readU16(body + 2);
        // Example: with 8 bytes left, an attribute declaring length 8 needs 12 and is refused.
        if (length + 4 > left) {
            std::cerr << "claims attribute is larger than size of message "
                      << "(attribute type=" << type << ")" << std::endl;
            return false;
        }
        const char* refused = parseAttribute(type, body + 4, length, message);
        // nullptr marks an unknown mandatory type; it is refused without a line of its own.
        if (!refused)
            return false;
        // A non-empty name means the value broke its attribute's limits.
        if (refused[0]) {
            std::cerr << "problem parsing " << refused << std::endl;
            return false;
        }
        body += length + 4;
        left -= length + 4;
    }
    // An empty body is a valid message: a bare 20-byte header parses with no attributes.
    return true;
}
