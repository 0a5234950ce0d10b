// A test's own look into an SQLite file that the code under test writes:
// each call opens a connection of its own, which waits up to 5 s for a
// writer of the code under test to finish, and closes it again.
#pragma once

#include <cstdint>
#include <string>

namespace tpn_test {

// The first column of the first row: -1 on an error, 0 without a row.
int64_t QueryDatabase(const std::string& file, const std::string& sql);
// Whether the first row exists and its first column is NULL.
bool IsNullInDatabase(const std::string& file, const std::string& sql);
// Runs the statements; a failure fails the test.
void ExecuteOnDatabase(const std::string& file, const std::string& sql);

} // namespace tpn_test
