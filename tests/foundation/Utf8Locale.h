// Runs the test program with a UTF-8 C library locale, as the peer runs.
//
// log4cxx decodes narrow messages with the locale's character set; under the
// plain "C" locale every non-ASCII byte of a message would turn into '?'.
#pragma once

#include <clocale>

namespace tpn_test {

inline const bool kUtf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

} // namespace tpn_test
