/*
 * Implements the exception family's runtime-class records, message formatting and throw helpers.
 * Each GetErrorMessage override builds a CString (a fixed text, a cause text with the file name
 * filled in, or a formatted code) and hands it to CopyMessage, which truncates it into the
 * caller's buffer. GetErrorText reads any of them through a 1024-unit buffer. Every AfxThrow
 * function throws a new heap object except the memory one, which throws the address of a single
 * static object built with auto-delete FALSE, so a catcher's Delete() frees only the heap objects.
 */
#include "framework/Exceptions.h"

#include <algorithm>
#include <cerrno>

IMPLEMENT_RUNTIME_CLASS(CException, CObject)
IMPLEMENT_RUNTIME_CLASS(CSimpleException, CException)
IMPLEMENT_RUNTIME_CLASS(CMemoryException, CSimpleException)
IMPLEMENT_RUNTIME_CLASS(CNotSupportedException, CSimpleException)
IMPLEMENT_RUNTIME_CLASS(CResourceException, CSimpleException)
IMPLEMENT_RUNTIME_CLASS(CInvalidArgException, CSimpleException)
IMPLEMENT_RUNTIME_CLASS(CFileException, CException)
IMPLEMENT_RUNTIME_CLASS(CArchiveException, CException)
IMPLEMENT_RUNTIME_CLASS(COleException, CException)

namespace {

BOOL CopyMessage(const CString& message, char16_t* text, UINT maxChars)
{
    // maxChars 0 must be rejected here, since maxChars - 1 on the unsigned UINT would wrap to its
    // maximum and no room would be left for the terminator.
    if (!text || maxChars == 0)
        return FALSE;
    // Truncates to leave room for the terminator: maxChars 5 with "Out of memory." copies "Out "
    // (four units) and then writes the terminator.
    const UINT count = std::min<UINT>(static_cast<UINT>(message.GetLength()), maxChars - 1);
    std::copy_n(message.GetString(), count, text);
    text[count] = u'\0';
    // TRUE even when the text was truncated; FALSE only for an empty message, after an empty text
    // has been written.
    return message.IsEmpty() ? FALSE : TRUE;
}

const char16_t* FileCauseText(int cause)
{
    static const char16_t* const kTexts[] = {
        u"No error occurred.",
        u"An unexpected error occurred while accessing %s.",
        u"%s was not found.",
        u"%s contains an incorrect path.",
        u"%s could not be opened because there are too many open files.",
        u"Access to %s was denied.",
        u"An incorrect file handle was associated with %s.",
        u"%s could not be removed because it is the current directory.",
        u"%s could not be created because the directory is full.",
        u"Seek failed on %s.",
        u"A hardware I/O error was reported while accessing %s.",
        u"A sharing violation occurred while accessing %s.",
        u"A locking violation occurred while accessing %s.",
        u"Disk full while accessing %s.",
        u"An attempt was made to access %s past its end.",
    };
    // The indexes match CFileException's cause values, so fileNotFound (2) picks the "was not
    // found" text; a cause outside 0..14, such as -1 or 15, falls back to the unexpected-error
    // text.
    return (cause >= 0 && cause < static_cast<int>(std::size(kTexts))) ? kTexts[cause] : kTexts[1];
}

const char16_t* ArchiveCauseText(int cause)
{
    static const char16_t* const kTexts[] = {
        u"No error occurred.",
        u"An unexpected error occurred while reading %s.",
        u"An attempt was made to write to the reading %s.",
        u"An attempt was made to access %s past its end.",
        u"An attempt was made to read from the writing %s.",
        u"%s has a bad format.",
        u"%s contained an unexpected object.",
        u"%s contains an incorrect schema.",
    };
    // The indexes follow CArchiveException's causes 0..7; any other cause falls back to the
    // unexpected-error text.
    return (cause >= 0 && cause < static_cast<int>(std::size(kTexts))) ? kTexts[cause] : kTexts[1];
}

CString WithFileName(const char16_t* pattern, const CString& fileName)
{
    CString text;
    // An empty file name is replaced by "an unnamed file"; the cause-0 text has no %s, so the name
    // goes unused there.
    text.Format(pattern, fileName.IsEmpty() ? u"an unnamed file" : fileName.GetString());
    return text;
}

// The one memory exception: throwing it allocates nothing.
CMemoryException gMemoryException;

} // namespace

void CException::Delete()
{
    // The shared memory exception is built with FALSE, so Delete on it returns without touching
    // the static object.
    if (m_bAutoDelete)
        delete this;
}

BOOL CException::GetErrorMessage(char16_t* text, UINT maxChars, UINT*) const
{
    // The base exception has no message, so the buffer gets only a terminator and the result is
    // FALSE.
    return CopyMessage(CString(), text, maxChars);
}

CString CException::GetErrorText() const
{
    CString text;
    constexpr UINT kLongestMessage = 1024;
    // GetErrorMessage writes at most 1023 units plus a terminator into this buffer, so longer
    // messages come back cut to 1023 units.
    char16_t* buffer = text.GetBuffer(static_cast<int>(kLongestMessage));
    GetErrorMessage(buffer, kLongestMessage);
    text.ReleaseBuffer();
    return text;
}

BOOL CSimpleException::GetErrorMessage(char16_t* text, UINT maxChars, UINT*) const
{
    return CopyMessage(m_strMessage, text, maxChars);
}

BOOL CFileException::GetErrorMessage(char16_t* text, UINT maxChars, UINT*) const
{
    return CopyMessage(WithFileName(FileCauseText(m_cause), m_strFileName), text, maxChars);
}

// Several errno values collapse into one cause: ENOTDIR, ENAMETOOLONG and ELOOP all give badPath.
// none, removeCurrentDir, directoryFull, lockViolation and endOfFile are never returned here.
int CFileException::ErrnoToCause(int error)
{
    switch (error) {
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case ESPIPE:
    case EINVAL:
        return badSeek;
    case EIO:
        return hardIO;
    case ENOSPC:
    case EFBIG:
        return diskFull;
    case ETXTBSY:
        return sharingViolation;
    // Any unlisted errno value, 0 included, maps to genericException.
    default:
        return genericException;
    }
}

BOOL CArchiveException::GetErrorMessage(char16_t* text, UINT maxChars, UINT*) const
{
    return CopyMessage(WithFileName(ArchiveCauseText(m_cause), m_strFileName), text, maxChars);
}

BOOL COleException::GetErrorMessage(char16_t* text, UINT maxChars, UINT*) const
{
    CString message;
    // The code is cast to uint32_t so that a negative value prints as eight hex digits: -1 gives
    // 0xFFFFFFFF.
    message.Format(u"Component call failed with code 0x%08X.", static_cast<uint32_t>(m_sc));
    return CopyMessage(message, text, maxChars);
}

void AfxThrowMemoryException()
{
    // Throws the static object's address, so nothing is allocated, and the catcher still receives
    // a CException* like every other thrower's.
    throw &gMemoryException;
}

void AfxThrowNotSupportedException()
{
    // These exceptions are heap objects with auto-delete TRUE; the catcher frees them with
    // Delete().
    throw new CNotSupportedException;
}

void AfxThrowResourceException()
{
    throw new CResourceException;
}

void AfxThrowInvalidArgException()
{
    throw new CInvalidArgException;
}

void AfxThrowFileException(int cause, LONG osError, const char16_t* fileName)
{
    throw new CFileException(cause, osError, fileName);
}

void AfxThrowArchiveException(int cause, const char16_t* fileName)
{
    throw new CArchiveException(cause, fileName);
}

void AfxThrowOleException(int32_t sc)
{
    throw new COleException(sc);
}
