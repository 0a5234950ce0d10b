/*
 * Implements CFile on POSIX descriptors. Open turns the stored name into a host path, through
 * Wine's name mapping on Windows builds and a narrow conversion otherwise, opens it with flags
 * built by OpenMode and rejects directories. Read and Write loop until the whole count has moved,
 * retrying on EINTR, and they and the positioning calls turn errno into a CFileException through
 * ThrowErrno. Close throws on a failed close, while Abort and the destructor close silently.
 */
#include "framework/CFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>

#include <memory>
#endif

#include "framework/Exceptions.h"
#include "framework/TextConversion.h"

IMPLEMENT_RUNTIME_CLASS(CFile, CObject)

namespace {

#if defined(_WIN32)
// Frees the text wine_get_unix_file_name allocates on the process heap.
struct ProcessHeapFree {
    void operator()(char* text) const { HeapFree(GetProcessHeap(), 0, text); }
};

// Win32 code names files by Windows paths (drive letters, backslashes, the
// prefix's drive mapping); the descriptor calls below need the Linux name.
// Empty when the path cannot be mapped (a missing folder on the way).
std::string HostPath(const CString& fileName)
{
    // An empty name gives an empty path, which Open reports as ENOENT.
    if (fileName.IsEmpty())
        return {};
    std::unique_ptr<char, ProcessHeapFree> path(
        wine_get_unix_file_name(reinterpret_cast<const WCHAR*>(fileName.GetString())));
    return path ? std::string(path.get()) : std::string();
}
#else
std::string HostPath(const CString& fileName)
{
    return Utf16ToNarrow(fileName.GetString(), static_cast<size_t>(fileName.GetLength()));
}
#endif

int OpenMode(UINT openFlags)
{
    int mode = O_RDONLY;
    // modeReadWrite is tested first, so it wins when both write flags are set.
    if (openFlags & CFile::modeReadWrite)
        mode = O_RDWR;
    else if (openFlags & CFile::modeWrite)
        mode = O_WRONLY;
    if (openFlags & CFile::modeCreate)
        mode |= O_CREAT | ((openFlags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    // O_CLOEXEC keeps the descriptor out of child processes.
    return mode | O_CLOEXEC;
}

} // namespace

CFile::CFile(const char16_t* fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile()
{
    Abort();
}

BOOL CFile::Open(const char16_t* fileName, UINT openFlags, CFileException* error)
{
    // Any file already open is closed silently first.
    Abort();
    m_strFileName = fileName;
    const std::string path = HostPath(m_strFileName);
    int handle = -1;
    if (!path.empty())
        handle = ::open(path.c_str(), OpenMode(openFlags), 0644);
    // errno is captured at once, before close can change it; an unmappable path reports ENOENT
    // without calling open.
    const int openError = path.empty() ? ENOENT : errno;
    if (handle >= 0) {
        struct stat info;
        // Opening a directory read-only succeeds under POSIX, so fstat is needed to reject it;
        // that case is reported as accessDenied with EISDIR.
        if (::fstat(handle, &info) == 0 && !S_ISDIR(info.st_mode)) {
            m_hFile = handle;
            return TRUE;
        }
        ::close(handle);
    }
    if (error) {
        error->m_cause = handle >= 0 ? CFileException::accessDenied : CFileException::ErrnoToCause(openError);
        error->m_lOsError = handle >= 0 ? EISDIR : openError;
        error->m_strFileName = m_strFileName;
    }
    return FALSE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    UINT total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < count) {
        const ssize_t got = ::read(m_hFile, bytes + total, count - total);
        // Short reads continue from total, and 0 means end of file, so Read can answer less than
        // count.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (got == 0)
            break;
        total += static_cast<UINT>(got);
    }
    return total;
}

void CFile::Write(const void* buffer, UINT count)
{
    UINT total = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (total < count) {
        const ssize_t put = ::write(m_hFile, bytes + total, count - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        // Short writes continue from total until every byte is written or an error throws.
        total += static_cast<UINT>(put);
    }
}

uint64_t CFile::Seek(int64_t offset, UINT from)
{
    // Every value other than current and end, begin included, seeks from the start.
    const int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    const off_t position = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (position < 0)
        ThrowErrno(errno);
    return static_cast<uint64_t>(position);
}

uint64_t CFile::GetPosition() const
{
    const off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
    if (position < 0)
        ThrowErrno(errno);
    return static_cast<uint64_t>(position);
}

uint64_t CFile::GetLength() const
{
    struct stat info;
    if (::fstat(m_hFile, &info) != 0)
        ThrowErrno(errno);
    return static_cast<uint64_t>(info.st_size);
}

void CFile::SetLength(uint64_t length)
{
    if (length > static_cast<uint64_t>(INT64_MAX) || ::ftruncate(m_hFile, static_cast<off_t>(length)) != 0)
        ThrowErrno(errno);
}

void CFile::Flush()
{
    // EINVAL is ignored because fsync gives it for descriptors that cannot be synced, such as
    // pipes.
    if (m_hFile != hFileNull && ::fsync(m_hFile) != 0 && errno != EINVAL)
        ThrowErrno(errno);
}

void CFile::Close()
{
    if (m_hFile == hFileNull)
        return;
    const int handle = m_hFile;
    // The handle is cleared before close, so even when close throws the object counts as closed
    // and the destructor does not close it again.
    m_hFile = hFileNull;
    if (::close(handle) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

void CFile::Abort()
{
    if (m_hFile != hFileNull)
        ::close(m_hFile);
    m_hFile = hFileNull;
}

CString CFile::GetFileName() const
{
    // Both separators count; with neither, -1 + 1 = 0 keeps the whole name, and "C:\dir/a.txt"
    // gives "a.txt".
    const int slash = std::max(m_strFileName.ReverseFind(u'/'), m_strFileName.ReverseFind(u'\\'));
    return m_strFileName.Mid(slash + 1);
}

void CFile::ThrowErrno(int error) const
{
    AfxThrowFileException(CFileException::ErrnoToCause(error), error, m_strFileName);
}
