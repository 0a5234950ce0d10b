// Building and encoding of STUN messages (the sending half of the codec).
#include <cstring>

#include "foundation/TpnLog.h"
#include "nat/StunCodec.h"
#include "nat/StunRandom.h"

namespace {

// Filler in place of an HMAC: the client holds no shared secret to compute
// one with.
constexpr char kIntegrityFiller[] = "opkg-qpj-vjkyvevwcdv";
// Ties the filler to the 20-byte hash, so the copy below takes exactly its characters and leaves
// the terminating NUL out.
static_assert(sizeof(kIntegrityFiller) - 1 == sizeof(StunAtrIntegrity::hash));

// Big-endian writer that refuses to run past the end of its buffer.
class WireWriter {
public:
    // Once a write would pass the end, the writer latches into the overflowed state and drops that
    // write and all later ones. Callers can therefore write freely and check Overflowed once at
    // the end.
    WireWriter(unsigned char* buffer, int length) : _buffer(buffer), _length(length) {}

    void U8(unsigned value)
    {
        if (Fits(1))
            _buffer[_position++] = static_cast<unsigned char>(value);
    }
    void U16(unsigned value)
    {
        // High byte first: U16(0x1234) writes 0x12 then 0x34. U8 keeps only the low byte of what
        // it is given.
        U8(value >> 8);
        U8(value);
    }
    void U32(uint32_t value)
    {
        U16(value >> 16);
        U16(value & 0xFFFF);
    }
    void Raw(const void* data, int count)
    {
        if (!Fits(count))
            return;
        memcpy(_buffer + _position, data, count);
        _position += count;
    }
    void Address(uint16_t type, const StunAtrAddress4& address)
    {
        U16(type);
        // Length 8 covers pad, family, two port bytes and four address bytes.
        U16(8);
        U8(address.pad);
        U8(kStunFamilyIPv4);
        U16(address.ipv4.port);
        U32(address.ipv4.addr);
    }
    void Text(uint16_t type, const StunAtrString& atr)
    {
        TPN_ASSERT(atr.sizeValue % 4 == 0);
        U16(type);
        U16(atr.sizeValue);
        Raw(atr.value, atr.sizeValue < sizeof(atr.value) ? atr.sizeValue : sizeof(atr.value));
    }
    // Writes without a bounds check. It is used only for the length field at offset 2, which
    // exists because encoding refuses buffers shorter than the 20-byte header.
    void PatchU16(int position, unsigned value)
    {
        _buffer[position] = static_cast<unsigned char>(value >> 8);
        _buffer[position + 1] = static_cast<unsigned char>(value);
    }
    int Position() const { return _position; }
    bool Overflowed() const { return _overflowed; }

private:
    bool Fits(int count)
    {
        // Comparing against the room left, rather than position plus count, keeps the sum from
        // overflowing.
        if (_overflowed || count > _length - _position)
            _overflowed = true;
        return !_overflowed;
    }

    unsigned char* _buffer;
    int _length;
    int _position = 0;
    bool _overflowed = false;
};

void fillTransactionId(uint8_t (&id)[16])
{
    for (int i = 0; i < 4; ++i) {
        // Each round joins two draws into 32 bits, the first shifted up 16, and stores them low
        // byte first into four id bytes; four rounds fill all 16.
        const uint32_t r = (static_cast<uint32_t>(stunRandomDraw()) << 16) + static_cast<uint32_t>(stunRandomDraw());
        for (int b = 0; b < 4; ++b)
            id[i * 4 + b] = static_cast<uint8_t>(r >> (8 * b));
    }
}

} // namespace

void stunBuildBindingRequest(StunMessage& message, const StunAtrString& username, bool changePort, bool changeIp,
                             int tag)
{
    message = StunMessage{};
    message.msgHdr.msgType = kStunBindingRequest;
    fillTransactionId(message.msgHdr.id);
    // Only the tag's low byte survives: tag 300 gives id[0] 44, while tag 0 leaves the random
    // byte.
    if (tag != 0)
        message.msgHdr.id[0] = static_cast<uint8_t>(tag);

    message.hasChangeRequest = true;
    // Example: both changes give 0x06, and a plain Ping gives 0 yet still sends the attribute.
    message.changeRequest.value = (changeIp ? kStunChangeIpFlag : 0) | (changePort ? kStunChangePortFlag : 0);

    if (username.sizeValue > 0) {
        message.hasUsername = true;
        message.username = username;
    }
}

int stunEncodeMessage(const StunMessage& message, unsigned char* buffer, int bufferLength, const char* password)
{
    if (!buffer || bufferLength < kStunHeaderSize)
        return 0;
    WireWriter out(buffer, bufferLength);
    out.U16(message.msgHdr.msgType);
    // Placeholder for the body length, patched once every attribute is written.
    out.U16(0);
    out.Raw(message.msgHdr.id, sizeof(message.msgHdr.id));

    if (message.hasMappedAddress)
        out.Address(kStunMappedAddress, message.mappedAddress);
    if (message.hasResponseAddress)
        out.Address(kStunResponseAddress, message.responseAddress);
    if (message.hasChangeRequest) {
        out.U16(kStunChangeRequest);
        out.U16(4);
        out.U32(message.changeRequest.value);
    }
    if (message.hasSourceAddress)
        out.Address(kStunSourceAddress, message.sourceAddress);
    if (message.hasChangedAddress)
        out.Address(kStunChangedAddress, message.changedAddress);
    if (message.hasUsername)
        out.Text(kStunUsername, message.username);
    if (message.hasPassword)
        out.Text(kStunPassword, message.password);
    if (message.hasErrorCode) {
        const StunAtrError& error = message.errorCode;
        // Example: a sizeReason of 300 is cut to 255, giving an attribute length of 259.
        const int reasonLength = error.sizeReason < sizeof(error.reason) ? error.sizeReason : sizeof(error.reason) - 1;
        out.U16(kStunErrorCode);
        out.U16(4 + reasonLength);
        out.U16(error.pad);
        out.U8(error.errorClass);
        out.U8(error.number);
        out.Raw(error.reason, reasonLength);
    }
    if (message.hasUnknownAttributes) {
        const StunAtrUnknown& unknown = message.unknownAttributes;
        // At most 8 types are written, two bytes each.
        const int count =
            unknown.numAttributes < kStunMaxUnknownAttributes ? unknown.numAttributes : kStunMaxUnknownAttributes;
        out.U16(kStunUnknownAttribute);
        out.U16(2 * count);
        for (int i = 0; i < count; ++i)
            out.U16(unknown.attrType[i]);
    }
    if (message.hasReflectedFrom)
        out.Address(kStunReflectedFrom, message.reflectedFrom);
    if (message.hasXorMappedAddress)
        out.Address(kStunXorMappedAddress, message.xorMappedAddress);
    if (message.xorOnly) {
        out.U16(kStunXorOnly);
        out.U16(0);
    }
    if (message.hasServerName)
        out.Text(kStunServerName, message.serverName);
    if (message.hasSecondaryAddress)
        out.Address(kStunSecondaryAddress, message.secondaryAddress);

    // Written last, after all other attributes. CStun passes an empty password, so its requests
    // never carry it.
    if (password && password[0]) {
        out.U16(kStunMessageIntegrity);
        out.U16(sizeof(StunAtrIntegrity::hash));
        out.Raw(kIntegrityFiller, sizeof(StunAtrIntegrity::hash));
    }

    if (out.Overflowed())
        return 0;
    // The length excludes the header: a request with only CHANGE-REQUEST is 20 + 8 = 28 bytes with
    // length field 8.
    out.PatchU16(2, out.Position() - kStunHeaderSize);
    return out.Position();
}
