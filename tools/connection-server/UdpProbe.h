// Reading the datagrams peers send to the server's UDP port: one UdpResponse
// each, as bare XML text (with or without the text form's trailing zero
// byte) or gzip-compressed.
#pragma once

#include "messages/XmlMessages.h"

#include <cstddef>

// False for anything that is not a UdpResponse document.
bool parseUdpProbe(const unsigned char* bytes, size_t length, UdpResponse& probe);
