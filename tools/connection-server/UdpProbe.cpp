/*
 * Drops the text form's trailing zero byte, unless the first byte marks gzip data, then parses the
 * rest as a UdpResponse. It copies the result into `probe` and frees the parser's allocation.
 */
#include "UdpProbe.h"

#include <memory>

bool parseUdpProbe(const unsigned char* bytes, size_t length, UdpResponse& probe)
{
    constexpr unsigned char kGzipFirstByte = 0x1F;
    // The text form's terminator is not part of the document.
    if (length > 0 && bytes[0] != kGzipFirstByte && bytes[length - 1] == 0)
        --length;
    UdpResponse* parsed = nullptr;
    if (length == 0 || !TpnXml::ParseFromBuffer(bytes, static_cast<uint32_t>(length), &parsed))
        return false;
    std::unique_ptr<UdpResponse> owned(parsed);
    probe = *owned;
    return true;
}
