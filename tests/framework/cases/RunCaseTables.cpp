// Runs every framework table case without a test framework and ends with the
// line "N passed, N failed"; the exit code is 0 only when none failed.
#include <cstdio>

#include "cases/CaseTables.h"

int main()
{
    int passed = 0;
    int failed = 0;
    for (const CaseTable& table : AllCaseTables()) {
        for (size_t i = 0; i < table.count; ++i) {
            const TableCase& c = table.cases[i];
            const std::string outcome = c.run();
            if (outcome == c.expected) {
                ++passed;
            } else {
                ++failed;
                std::printf("FAILED %s / %s: got \"%s\", expected \"%s\"\n", table.name, c.name, outcome.c_str(),
                            c.expected);
            }
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
