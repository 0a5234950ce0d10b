// CStdioFile: a file read and written as lines of text.
//
// Text is UTF-8 on disk unless the file starts with a UTF-16 little-endian
// byte-order mark, in which case it is read as UTF-16 (a UTF-8 mark is
// skipped). In text mode a line ends at LF, and a CR before it is dropped.
#pragma once

#include <string>

#include "framework/CFile.h"

class CStdioFile : public CFile {
    DECLARE_RUNTIME_CLASS(CStdioFile)
public:
    CStdioFile() = default;
    CStdioFile(const char16_t* fileName, UINT openFlags);

    BOOL Open(const char16_t* fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    uint64_t Seek(int64_t offset, UINT from) override;
    uint64_t GetPosition() const override;
    void Close() override;
    void Abort() override;

    // The next line without its line end; FALSE at the end of the file (a
    // last line without a line end is still returned).
    BOOL ReadString(CString& line);
    // Writes the text; in text mode each LF becomes CR LF.
    void WriteString(const char16_t* text);

private:
    enum class Encoding { Narrow, Utf16 };

    // Fills the read-ahead; FALSE at the end of the file.
    bool Fill();
    void DetectEncoding();

    bool m_bText = true;
    bool m_bEncodingKnown = false;
    Encoding m_encoding = Encoding::Narrow;
    std::string m_readAhead;
    size_t m_nReadAheadPos = 0;
};
