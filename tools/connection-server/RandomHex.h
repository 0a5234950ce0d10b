// Random texts of hexadecimal digits from the TLS library's generator: the
// UDP tokens and the session keys the server hands out.
#pragma once

#include <cstddef>
#include <string>

// `bytes` random bytes as two digits each ("%02X" or "%02x"); empty when the
// generator fails.
std::string randomHex(size_t bytes, bool upperCase);
