// Table cases of the framework's value classes, shared by the GoogleTest
// suites and by any plain test program (no test framework needed): each case
// runs an operation and describes its outcome as text, which must equal the
// expected text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/CString.h"
#include "framework/Exceptions.h"

struct TableCase {
    const char* name;
    std::string (*run)();
    const char* expected;
};

struct CaseTable {
    const char* name;
    const TableCase* cases;
    size_t count;
};

template <size_t N>
constexpr CaseTable MakeTable(const char* name, const TableCase (&cases)[N])
{
    return CaseTable{name, cases, N};
}

extern const CaseTable kStringTable;
extern const CaseTable kGeometryTable;
extern const CaseTable kCollectionTable;
extern const CaseTable kRegistryTable;
extern const CaseTable kArchiveTable;

std::vector<CaseTable> AllCaseTables();

// ASCII as is, every other unit as \uXXXX (so lone surrogates show).
std::string Units(const CString& text);
// The outcome of running body: "ok", or the class name and cause of the
// framework exception it threw (the exception is deleted).
template <class Body>
std::string Outcome(Body body);
std::string DescribeException(CException* e);

template <class Body>
std::string Outcome(Body body)
{
    try {
        body();
        return "ok";
    } catch (CException* e) {
        return DescribeException(e);
    }
}
