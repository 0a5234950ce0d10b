/*
 * Registers test cases through static Registration objects and runs them from main in the order
 * they registered, counting each as passed or failed. ReportFailure raises a counter that main
 * resets before each case, so a case fails on any failed check or on an exception that escapes it.
 * Describe turns the values compared by CHECK_EQ into text for the failure line, and main's exit
 * code is 1 whenever any case failed.
 */
#include "winelib/WineCheck.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace wine_check {
namespace {

struct Case {
    const char* name;
    TestFunction function;
};

// A function-local static is built on first use, so registrations made from other files' static
// initialisers find it constructed whatever their order.
std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

int failuresInCase = 0;

}  // namespace

Registration::Registration(const char* name, TestFunction function) {
    Cases().push_back({name, function});
}

void ReportFailure(const char* file, int line, const std::string& text) {
    ++failuresInCase;
    std::printf("%s:%d: %s\n", file, line, text.c_str());
    std::fflush(stdout);
}

std::string Describe(int64_t value) { return std::to_string(value); }
std::string Describe(uint64_t value) { return std::to_string(value); }
std::string Describe(const std::string& value) { return "\"" + value + "\""; }

std::string Describe(const std::u16string& value) {
    std::string text = "u\"";
    for (char16_t unit : value) {
        if (unit >= 0x20 && unit < 0x7f) {
            // Printable ASCII is copied as is; any other code unit becomes \x and four hex digits,
            // so é (0xe9) shows as \x00e9.
            text += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%04x", static_cast<unsigned>(unit));
            text += escape;
        }
    }
    return text + "\"";
}

std::string Describe(const void* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    return text;
}

}  // namespace wine_check

int main() {
    using namespace wine_check;
    int passed = 0;
    int failed = 0;
    for (const Case& testCase : Cases()) {
        failuresInCase = 0;
        try {
            testCase.function();
        } catch (const std::exception& error) {
            ReportFailure(testCase.name, 0, std::string("exception: ") + error.what());
        } catch (...) {
            ReportFailure(testCase.name, 0, "unknown exception");
        }
        std::printf("%s %s\n", failuresInCase == 0 ? "[ OK ]" : "[FAIL]", testCase.name);
        (failuresInCase == 0 ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
