// The log as Winelib code reaches it: text already formatted as UTF-8.
//
// A printf format cannot cross into host code from a Winelib file: there
// wchar_t is 2 bytes, so "%S" and "%ls" arguments would be read as glibc's
// 4-byte characters. Winelib callers format (and convert UTF-16 text)
// themselves and pass the result.
//
// Host-compiled: this header is also included by Winelib code, so it names
// no wchar_t, long or Windows type and no library header.
#pragma once

#include <cstdint>

// Levels as tpn_log_message takes them.
inline constexpr int32_t HOST_LOG_DEBUG = 0;
inline constexpr int32_t HOST_LOG_INFO = 1;
inline constexpr int32_t HOST_LOG_WARNING = 2;
inline constexpr int32_t HOST_LOG_ERROR = 3;

void HostLogText(int32_t level, const char* file, int32_t line, const char* utf8Text);

#define HOST_LOG(level, utf8Text) HostLogText((level), __FILE__, __LINE__, (utf8Text))
