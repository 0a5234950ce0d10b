// One SQLite database file as Winelib code reaches it.
//
// Host-compiled: this header is also included by Winelib code, so it names
// no wchar_t, long or Windows type and no library header; the connection
// pool behind it is the persistence layer's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class HostDatabase {
public:
    // The file is created when missing; nothing is opened before the first
    // statement.
    explicit HostDatabase(const char* utf8Path);
    ~HostDatabase();
    HostDatabase(const HostDatabase&) = delete;
    HostDatabase& operator=(const HostDatabase&) = delete;

    // Runs one UTF-8 statement; false (and logged) when it fails.
    [[nodiscard]] bool Execute(const char* sql);
    // The first column of the statement's first row: -1 when the statement
    // fails, 0 when it yields no row.
    [[nodiscard]] int32_t QueryInt(const char* sql);
    // The first column of the first row as UTF-8 text; false when the
    // statement fails or yields no row.
    [[nodiscard]] bool QueryText(const char* sql, std::string& text);

private:
    struct Pool;
    std::unique_ptr<Pool> _pool;
};
