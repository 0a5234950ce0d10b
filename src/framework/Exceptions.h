// The exception family. Exceptions are thrown as pointers to heap objects
// (throw new CFileException(...), or through the AfxThrow functions) and the
// catcher ends them with Delete(); the memory exception is one shared object
// that Delete() leaves alone, since it must be throwable when the heap is
// exhausted.
#pragma once

#include "framework/CObject.h"
#include "framework/CString.h"

class CException : public CObject {
    DECLARE_RUNTIME_CLASS(CException)
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    // Frees a heap exception; does nothing for a shared one.
    void Delete();
    // Copies at most maxChars - 1 units of the message and a terminator;
    // FALSE (and an empty text) when there is no message.
    virtual BOOL GetErrorMessage(char16_t* text, UINT maxChars, UINT* helpContext = nullptr) const;
    // The whole message; empty when there is none.
    CString GetErrorText() const;

protected:
    BOOL m_bAutoDelete;
};

class CSimpleException : public CException {
    DECLARE_RUNTIME_CLASS(CSimpleException)
public:
    CSimpleException(BOOL autoDelete, const char16_t* message) : CException(autoDelete), m_strMessage(message) {}
    BOOL GetErrorMessage(char16_t* text, UINT maxChars, UINT* helpContext = nullptr) const override;

private:
    CString m_strMessage;
};

class CMemoryException : public CSimpleException {
    DECLARE_RUNTIME_CLASS(CMemoryException)
public:
    CMemoryException() : CSimpleException(FALSE, u"Out of memory.") {}
};

class CNotSupportedException : public CSimpleException {
    DECLARE_RUNTIME_CLASS(CNotSupportedException)
public:
    CNotSupportedException() : CSimpleException(TRUE, u"Unsupported operation was attempted.") {}
};

class CResourceException : public CSimpleException {
    DECLARE_RUNTIME_CLASS(CResourceException)
public:
    CResourceException() : CSimpleException(TRUE, u"A required resource was unavailable.") {}
};

class CInvalidArgException : public CSimpleException {
    DECLARE_RUNTIME_CLASS(CInvalidArgException)
public:
    CInvalidArgException() : CSimpleException(TRUE, u"Encountered an improper argument.") {}
};

class CFileException : public CException {
    DECLARE_RUNTIME_CLASS(CFileException)
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG osError = -1, const char16_t* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }
    BOOL GetErrorMessage(char16_t* text, UINT maxChars, UINT* helpContext = nullptr) const override;
    // The cause of a C library errno value.
    static int ErrnoToCause(int error);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

class CArchiveException : public CException {
    DECLARE_RUNTIME_CLASS(CArchiveException)
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    explicit CArchiveException(int cause = none, const char16_t* fileName = nullptr)
        : m_cause(cause), m_strFileName(fileName)
    {
    }
    BOOL GetErrorMessage(char16_t* text, UINT maxChars, UINT* helpContext = nullptr) const override;

    int m_cause;
    CString m_strFileName;
};

// A failure code of a component interface (an HRESULT).
class COleException : public CException {
    DECLARE_RUNTIME_CLASS(COleException)
public:
    explicit COleException(int32_t sc = 0) : m_sc(sc) {}
    BOOL GetErrorMessage(char16_t* text, UINT maxChars, UINT* helpContext = nullptr) const override;

    int32_t m_sc;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, const char16_t* fileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, const char16_t* fileName = nullptr);
[[noreturn]] void AfxThrowOleException(int32_t sc);
