// The framework's value classes as the desktop modules build them: 2-byte
// wchar_t, the platform's own BOOL/LONG/RECT, files named by Windows paths.
#include <windows.h>

#include <string>

#include "cases/CaseTables.h"
#include "framework/CFile.h"
#include "winelib/WineCheck.h"

// Runs every case of every table from AllCaseTables and compares each outcome string with its
// expected text. A mismatch is reported with the table and case names, and the loops carry on, so
// one run lists every failing case instead of stopping at the first.
WINE_TEST(EveryTableCaseGivesItsExpectedOutcome) {
    for (const CaseTable& table : AllCaseTables()) {
        for (size_t i = 0; i < table.count; ++i) {
            const TableCase& c = table.cases[i];
            const std::string outcome = c.run();
            if (outcome != c.expected)
                wine_check::ReportFailure(__FILE__, __LINE__,
                                          std::string(table.name) + " / " + c.name + ": got \"" + outcome +
                                              "\", expected \"" + c.expected + "\"");
        }
    }
}

WINE_TEST(FilesAreNamedByWindowsPaths) {
    WCHAR folder[MAX_PATH];
    CHECK(GetTempPathW(MAX_PATH, folder) > 0);
    // The Win32 temporary folder is joined with a file name ending in é, so the non-ASCII
    // character has to pass through unchanged between CString and the Win32 calls.
    const CString path = CString(reinterpret_cast<const char16_t*>(folder)) + u"framework-file-\u00E9.bin";
    {
        // The inner scope closes the file when it ends, before Win32 reads the file's attributes.
        CFile file(path.GetString(), CFile::modeCreate | CFile::modeWrite);
        file.Write("abcd", 4);
    }
    // Win32 sees the same file under the same name.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    CHECK(GetFileAttributesExW(reinterpret_cast<const WCHAR*>(path.GetString()), GetFileExInfoStandard, &attributes));
    // Only the low half of the size is compared; four bytes always fit in it.
    CHECK_EQ(4u, static_cast<unsigned>(attributes.nFileSizeLow));
    {
        CFile file(path.GetString(), CFile::modeRead);
        char text[4] = {};
        CHECK_EQ(4u, file.Read(text, 4));
        CHECK_EQ(std::string("abcd"), std::string(text, 4));
        // GetFileName gives the bare name, without the temporary folder in front of it.
        CHECK_EQ(std::u16string(u"framework-file-\u00E9.bin"), std::u16string(file.GetFileName().GetString()));
    }
    CHECK(DeleteFileW(reinterpret_cast<const WCHAR*>(path.GetString())));

    CFile missing;
    CFileException error;
    // Open reports failure through its result and the CFileException it is given, not by throwing.
    // A chain of missing folders has to come back as fileNotFound.
    CHECK(!missing.Open(u"C:\\no-such-folder\\nested\\file.bin", CFile::modeRead, &error));
    CHECK_EQ(static_cast<int>(CFileException::fileNotFound), static_cast<int>(error.m_cause));
}
