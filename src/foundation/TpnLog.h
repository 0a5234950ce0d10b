// The one logging call of the whole program, and the assertion convention.
//
// Every record goes to log4cxx's root logger with the caller's file and line,
// so the layout can print "[%F:%L]". Internal checks that fail are logged as
// "Assertion failure <condition>" at error level and the program carries on:
// an assertion never stops, throws or traps.
#pragma once

#include <cstdarg>

#define TPN_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// Levels as every caller passes them; any other value logs nothing.
inline constexpr int TPN_DEBUG = 0;
inline constexpr int TPN_INFO = 1;
inline constexpr int TPN_WARNING = 2;
inline constexpr int TPN_ERROR = 3;

// Formats once into a buffer on the stack and hands the text to the root
// logger. Safe from any thread, also before logging has been configured.
void tpn_log_message(int level, const char* file, int line, const char* format, ...)
    TPN_PRINTF_FORMAT(4, 5);
void tpn_log_vmessage(int level, const char* file, int line, const char* format, va_list args)
    TPN_PRINTF_FORMAT(4, 0);

// Entry of the portable helpers and the scanners: debug records are dropped.
void tpn_port_log_message(int level, const char* file, int line, const char* format, ...)
    TPN_PRINTF_FORMAT(4, 5);

// Sets the root logger's threshold: 0 DEBUG, 1 INFO, 2 WARN, 3 ERROR; any
// other number leaves it as it is.
void tpn_set_log_level(int level);

#define TPN_LOG(level, ...) tpn_log_message((level), __FILE__, __LINE__, __VA_ARGS__)
#define TPN_PORT_LOG(level, ...) tpn_port_log_message((level), __FILE__, __LINE__, __VA_ARGS__)

// Reports a broken internal expectation with its source text and goes on.
#define TPN_ASSERT(condition)                                                          \
    do {                                                                               \
        if (!(condition))                                                              \
            tpn_log_message(TPN_ERROR, __FILE__, __LINE__, "Assertion failure <%s>", #condition); \
    } while (0)
