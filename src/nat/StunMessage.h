// The STUN message record: one fixed-size plain structure holding the header
// and every attribute the client understands, each with a "present" flag.
//
// The record is cleared to zero before every build or parse, so a flag that
// is false always comes with a zero value. Addresses are IPv4 only and kept
// in host byte order.
#pragma once

#include <cstdint>

inline constexpr uint16_t kStunBindingRequest = 0x0001;
inline constexpr int kStunHeaderSize = 20;
inline constexpr uint8_t kStunFamilyIPv4 = 0x01;
inline constexpr uint8_t kStunFamilyIPv6 = 0x02;

// CHANGE-REQUEST flags.
inline constexpr uint32_t kStunChangeIpFlag = 0x04;
inline constexpr uint32_t kStunChangePortFlag = 0x02;

// Attribute type codes.
enum StunAttributeType : uint16_t {
    kStunMappedAddress = 0x0001,
    kStunResponseAddress = 0x0002,
    kStunChangeRequest = 0x0003,
    kStunSourceAddress = 0x0004,
    kStunChangedAddress = 0x0005,
    kStunUsername = 0x0006,
    kStunPassword = 0x0007,
    kStunMessageIntegrity = 0x0008,
    kStunErrorCode = 0x0009,
    kStunUnknownAttribute = 0x000A,
    kStunReflectedFrom = 0x000B,
    kStunXorMappedAddress = 0x0020,
    kStunXorOnly = 0x0021,
    kStunServerName = 0x0022,
    kStunSecondaryAddress = 0x0050,
};

// An IPv4 transport address; a zero addr or port means "not set".
struct StunAddress4 {
    uint16_t port;
    uint32_t addr; // host byte order
};

struct StunAtrAddress4 {
    uint8_t pad;
    uint8_t family;
    StunAddress4 ipv4;
};

struct StunAtrChangeRequest {
    uint32_t value;
};

// Text values are at most 252 bytes on the wire (below 256, multiple of 4).
struct StunAtrString {
    char value[256];
    uint16_t sizeValue;
};

struct StunAtrError {
    uint16_t pad;
    uint8_t errorClass;
    uint8_t number;
    char reason[256]; // NUL-terminated
    uint16_t sizeReason;
};

inline constexpr int kStunMaxUnknownAttributes = 8;

struct StunAtrUnknown {
    uint16_t attrType[kStunMaxUnknownAttributes];
    uint16_t numAttributes;
};

struct StunAtrIntegrity {
    char hash[20];
};

struct StunMsgHdr {
    uint16_t msgType;
    uint16_t msgLength;
    uint8_t id[16]; // answers are matched to requests by id[0] alone
};

struct StunMessage {
    StunMsgHdr msgHdr;

    bool hasMappedAddress;
    StunAtrAddress4 mappedAddress;
    bool hasResponseAddress;
    StunAtrAddress4 responseAddress;
    bool hasChangeRequest;
    StunAtrChangeRequest changeRequest;
    bool hasSourceAddress;
    StunAtrAddress4 sourceAddress;
    bool hasChangedAddress;
    StunAtrAddress4 changedAddress;
    bool hasUsername;
    StunAtrString username;
    bool hasPassword;
    StunAtrString password;
    bool hasMessageIntegrity;
    StunAtrIntegrity messageIntegrity;
    bool hasErrorCode;
    StunAtrError errorCode;
    bool hasUnknownAttributes;
    StunAtrUnknown unknownAttributes;
    bool hasReflectedFrom;
    StunAtrAddress4 reflectedFrom;
    bool hasXorMappedAddress;
    StunAtrAddress4 xorMappedAddress; // kept as received: the XOR is not undone
    bool xorOnly;
    bool hasServerName;
    StunAtrString serverName;
    bool hasSecondaryAddress;
    StunAtrAddress4 secondaryAddress;
};
