// CFile: a binary file on disk, and the interface the memory file and the
// archive build on.
//
// Paths are UTF-16 and reach the operating system as UTF-8; in the desktop
// modules they are Windows paths, mapped to their Linux names. The share flags
// are accepted and ignored (the host has no mandatory share locks). Errors
// throw CFileException, except in Open, which reports them through its result
// and the optional exception record.
#pragma once

#include <cstdint>

#include "framework/CObject.h"
#include "framework/CString.h"

class CFileException;

class CFile : public CObject {
    DECLARE_RUNTIME_CLASS(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile() = default;
    // Opens or throws CFileException.
    CFile(const char16_t* fileName, UINT openFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the cause in *error when given.
    virtual BOOL Open(const char16_t* fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual uint64_t Seek(int64_t offset, UINT from);
    virtual uint64_t GetPosition() const;
    virtual uint64_t GetLength() const;
    virtual void SetLength(uint64_t length);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();

    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    const CString& GetFilePath() const { return m_strFileName; }
    // The last component of the path.
    CString GetFileName() const;
    BOOL IsOpen() const { return m_hFile != hFileNull; }

protected:
    [[noreturn]] void ThrowErrno(int error) const;

    int m_hFile = hFileNull;
    CString m_strFileName;
};
