// CMemFile: a file in a block of memory, growing in steps of the grow size.
//
// A memory file made with a grow size of 0 over a caller's block never grows:
// writing past the block's end throws CFileException(diskFull). Memory is
// from malloc, so a block taken by Detach is freed with free().
#pragma once

#include "framework/CFile.h"

class CMemFile : public CFile {
    DECLARE_RUNTIME_CLASS(CMemFile)
public:
    explicit CMemFile(UINT growBytes = 1024);
    // Reads and writes the caller's block (not owned); growBytes > 0 lets it
    // grow into memory of its own once full.
    CMemFile(BYTE* buffer, UINT size, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT size, UINT growBytes = 0);
    // Hands the block to the caller (who frees it when it was the file's own)
    // and leaves the file empty.
    BYTE* Detach();

    BOOL Open(const char16_t* fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    uint64_t Seek(int64_t offset, UINT from) override;
    uint64_t GetPosition() const override { return m_nPosition; }
    uint64_t GetLength() const override { return m_nFileSize; }
    void SetLength(uint64_t length) override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

private:
    void GrowFile(uint64_t newSize);
    void FreeBlock();

    UINT m_nGrowBytes;
    uint64_t m_nPosition = 0;
    uint64_t m_nBufferSize = 0;
    uint64_t m_nFileSize = 0;
    BYTE* m_lpBuffer = nullptr;
    bool m_bAutoDelete = true;
};
