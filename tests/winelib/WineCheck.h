// A small check library for Winelib test programs, which cannot use
// GoogleTest (it wants Windows-only headers when _WIN32 is defined).
//
//   WINE_TEST(DialogRoundTrip) { CHECK_EQ(42, RunDialog()); }
//
// Each case runs once in the order of definition; a failed check reports its
// file, line and text and the case goes on. An exception that leaves a case
// fails it. The program's main prints one "N passed, N failed" line at the
// very end, which the runner requires: the exit code of a Wine process alone
// is no proof that the program got that far.
#pragma once

#include <cstdint>
#include <string>

namespace wine_check {

using TestFunction = void (*)();

struct Registration {
    Registration(const char* name, TestFunction function);
};

void ReportFailure(const char* file, int line, const std::string& text);

// Values shown in a failed CHECK_EQ.
std::string Describe(int64_t value);
std::string Describe(uint64_t value);
std::string Describe(const std::string& value);
std::string Describe(const std::u16string& value);
inline std::string Describe(int value) { return Describe(static_cast<int64_t>(value)); }
inline std::string Describe(unsigned value) { return Describe(static_cast<uint64_t>(value)); }
inline std::string Describe(const char* value) { return Describe(std::string(value)); }
inline std::string Describe(const char16_t* value) { return Describe(std::u16string(value)); }
std::string Describe(const void* value);

}  // namespace wine_check

#define WINE_TEST(name)                                                  \
    static void name();                                                  \
    static const wine_check::Registration name##_registration(#name, name); \
    static void name()

#define CHECK(condition)                                                           \
    do {                                                                           \
        if (!(condition))                                                          \
            wine_check::ReportFailure(__FILE__, __LINE__, "CHECK(" #condition ")"); \
    } while (0)

#define CHECK_EQ(expected, actual)                                                         \
    do {                                                                                   \
        const auto& expectedValue = (expected);                                            \
        const auto& actualValue = (actual);                                                \
        if (!(expectedValue == actualValue))                                               \
            wine_check::ReportFailure(__FILE__, __LINE__,                                  \
                                      "CHECK_EQ(" #expected ", " #actual "): expected " +  \
                                          wine_check::Describe(expectedValue) + ", got " + \
                                          wine_check::Describe(actualValue));              \
    } while (0)
