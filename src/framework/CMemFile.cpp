/*
 * Implements a file held in one contiguous block of memory. The block has room for m_nBufferSize
 * bytes, of which the first m_nFileSize form the file, and the position may lie past that length.
 * Writes and SetLength grow the block in whole steps of m_nGrowBytes. A block allocated here is
 * owned and freed here, while a caller's block is copied into a new, owned one the first time it
 * must grow. Open always fails; Close and Detach reset the file to empty.
 */
#include "framework/CMemFile.h"

#include <cstdlib>
#include <cstring>

#include "framework/Exceptions.h"

IMPLEMENT_RUNTIME_CLASS(CMemFile, CFile)

namespace {

// Memory files hold settings and stored state: anything near 4 GiB is a
// corrupt size, not data.
constexpr uint64_t kMaxMemFileSize = 0xFFFFFFFFu;

} // namespace

// A grow size of 0 means the block can never be enlarged; GrowFile then throws.
CMemFile::CMemFile(UINT growBytes) : m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT size, UINT growBytes) : m_nGrowBytes(growBytes)
{
    Attach(buffer, size, growBytes);
}

CMemFile::~CMemFile()
{
    FreeBlock();
}

void CMemFile::FreeBlock()
{
    // Only a block allocated here is freed; a caller's block is left alone.
    if (m_bAutoDelete)
        std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = 0;
    m_nFileSize = 0;
    m_nPosition = 0;
    // Back to owned, so the next block allocated here is freed later.
    m_bAutoDelete = true;
}

void CMemFile::Attach(BYTE* buffer, UINT size, UINT growBytes)
{
    FreeBlock();
    m_lpBuffer = buffer;
    // With a null buffer the size is taken as 0.
    m_nBufferSize = buffer ? size : 0;
    // A caller's block that may grow starts empty; a fixed one is the file.
    m_nFileSize = growBytes == 0 ? m_nBufferSize : 0;
    m_nGrowBytes = growBytes;
    // The caller's block stays the caller's to free.
    m_bAutoDelete = false;
}

BYTE* CMemFile::Detach()
{
    BYTE* block = m_lpBuffer;
    // Cleared before FreeBlock, so the block is not freed and the caller receives it whoever
    // allocated it.
    m_lpBuffer = nullptr;
    FreeBlock();
    return block;
}

BOOL CMemFile::Open(const char16_t*, UINT, CFileException* error)
{
    // A memory file has no path to open.
    if (error)
        error->m_cause = CFileException::genericException;
    return FALSE;
}

UINT CMemFile::Read(void* buffer, UINT count)
{
    if (m_nPosition >= m_nFileSize || count == 0)
        return 0;
    const uint64_t available = m_nFileSize - m_nPosition;
    // With length 10, position 8 and count 5, this copies 2 bytes and returns 2.
    const UINT n = available < count ? static_cast<UINT>(available) : count;
    std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return n;
}

void CMemFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    const uint64_t end = m_nPosition + count;
    // The block grows before the copy whenever the write ends past its room.
    if (end > m_nBufferSize)
        GrowFile(end);
    std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
    m_nPosition = end;
    // A write that stays inside the file leaves its length unchanged.
    if (end > m_nFileSize)
        m_nFileSize = end;
}

uint64_t CMemFile::Seek(int64_t offset, UINT from)
{
    // The base is the position for current and the file length for end; begin and any other value
    // start from 0.
    const int64_t base = from == current ? static_cast<int64_t>(m_nPosition)
                                         : (from == end ? static_cast<int64_t>(m_nFileSize) : 0);
    const int64_t target = base + offset;
    // Seeking past the end is allowed up to the limit; the block grows only on a later write.
    if (target < 0 || static_cast<uint64_t>(target) > kMaxMemFileSize)
        AfxThrowFileException(CFileException::badSeek);
    m_nPosition = static_cast<uint64_t>(target);
    return m_nPosition;
}

void CMemFile::SetLength(uint64_t length)
{
    // Shortening keeps the block; only lengthening grows it.
    if (length > m_nBufferSize)
        GrowFile(length);
    // The position is pulled back to the new end when it lay beyond it.
    if (m_nPosition > length)
        m_nPosition = length;
    m_nFileSize = length;
}

void CMemFile::Close()
{
    FreeBlock();
}

void CMemFile::GrowFile(uint64_t newSize)
{
    // A fixed block (grow size 0) or a size over the limit reports a full disk.
    if (m_nGrowBytes == 0 || newSize > kMaxMemFileSize)
        AfxThrowFileException(CFileException::diskFull);
    // Whole grow steps beyond the current block.
    const uint64_t steps = (newSize - m_nBufferSize + m_nGrowBytes - 1) / m_nGrowBytes;
    // With a block of 100, a grow size of 64 and newSize 150: steps = (50+63)/64 = 1, so the block
    // becomes 164 bytes.
    const uint64_t size = m_nBufferSize + steps * m_nGrowBytes;
    BYTE* block = nullptr;
    // An owned block is resized in place; a caller's block is copied into a new one and left
    // untouched.
    if (m_bAutoDelete) {
        block = static_cast<BYTE*>(std::realloc(m_lpBuffer, size));
    } else {
        block = static_cast<BYTE*>(std::malloc(size));
        if (block && m_nFileSize > 0)
            std::memcpy(block, m_lpBuffer, m_nFileSize);
    }
    // On failure the old block and its fields are unchanged.
    if (!block)
        AfxThrowMemoryException();
    // Bytes between the old end and a seek target read back as zeros.
    std::memset(block + m_nFileSize, 0, size - m_nFileSize);
    m_lpBuffer = block;
    m_nBufferSize = size;
    // From here on the block is owned and freed here.
    m_bAutoDelete = true;
}
