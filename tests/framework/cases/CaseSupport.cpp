/*
 * Helpers behind the table cases. Units escapes text so it can be compared. DescribeException
 * turns a caught framework exception into text and deletes it. AllCaseTables lists the five tables
 * in run order.
 */
#include <cstdio>

#include "cases/CaseTables.h"
#include "framework/Exceptions.h"

std::string Units(const CString& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0x20 && unit < 0x7F) {
            out.push_back(static_cast<char>(unit));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out;
}

std::string DescribeException(CException* e)
{
    std::string text = e->GetRuntimeClass()->m_lpszClassName;
    if (auto* archive = dynamic_cast<CArchiveException*>(e))
        text += " " + std::to_string(archive->m_cause);
    else if (auto* file = dynamic_cast<CFileException*>(e))
        text += " " + std::to_string(file->m_cause);
    e->Delete();
    return text;
}

std::vector<CaseTable> AllCaseTables()
{
    return {kStringTable, kGeometryTable, kCollectionTable, kRegistryTable, kArchiveTable};
}
