// CArchive: the binary serialisation stream over a CFile.
//
// Values are little-endian and fixed-width; a C++ `long` has no fixed width
// across the hosts this code is built for, so the operators refuse it.
// Objects are written with their class record the first time and as a back
// reference after that, so an object written twice reads back as one object.
//
// Reading treats the stream as untrusted (a settings file a user can edit or
// a crash can cut short): every count and length is checked against the bytes
// that remain and against kMaxBlockBytes before anything is allocated, and any
// malformed input throws CArchiveException; nothing is read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "framework/CObject.h"
#include "framework/CString.h"

class CFile;

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // The largest single string, block or counted run an archive accepts.
    static constexpr uint64_t kMaxBlockBytes = 256u * 1024u * 1024u;

    // The file stays the caller's and must outlive the archive.
    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    // A storing archive that was not closed is flushed (errors are dropped;
    // call Close to see them).
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    CFile* GetFile() const { return m_pFile; }

    // Up to count bytes; fewer only at the end of the stream.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Copies up to count (at most the buffer size) of the next bytes without
    // consuming them; answers how many there were.
    UINT Peek(void* buffer, UINT count);
    // Throws endOfFile unless at least count more bytes can be read.
    void EnsureAvailable(uint64_t count);

    // Writes the buffer to the file (storing) or gives the unread buffer back
    // to the file position (loading).
    void Flush();
    // Flush, then detach from the file.
    void Close();
    // Detach from the file without writing.
    void Abort();

    // Counts: 16 bits, or 0xFFFF and 32 bits from 0xFFFF on.
    void WriteCount(size_t count);
    // A count no larger than the bytes that remain (every counted element
    // takes at least one byte).
    size_t ReadCount();

    void WriteObject(const CObject* object);
    // requested (may be null) is the class the object must derive from.
    CObject* ReadObject(const CRuntimeClass* requested);
    void WriteClass(const CRuntimeClass* runtimeClass);
    // The class of a class record, checked against requested; with objectTag
    // given, a back reference to an object answers null and its tag instead
    // of throwing. The stored schema goes to *schema (else to the object
    // schema of the archive).
    CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* schema = nullptr,
                             DWORD* objectTag = nullptr);
    // Enters an object in the archive's object map (storing: under the next
    // index; loading: appended), null only sets the map up.
    void MapObject(const CObject* object);
    // The schema of the object being read, once (then -1).
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

    CArchive& operator<<(bool value);
    CArchive& operator<<(char value);
    CArchive& operator<<(BYTE value);
    CArchive& operator<<(char16_t value);
    CArchive& operator<<(short value);
    CArchive& operator<<(WORD value);
    CArchive& operator<<(int value);
    CArchive& operator<<(UINT value);
    CArchive& operator<<(long long value);
    CArchive& operator<<(unsigned long long value);
    CArchive& operator<<(float value);
    CArchive& operator<<(double value);
    CArchive& operator<<(long value) = delete;
    CArchive& operator<<(unsigned long value) = delete;
    // Strings: the UTF-16 mark (FF FE FF), the length (8 bits, or FF and 16
    // bits, or FF FFFF and 32 bits), then the UTF-16 units.
    CArchive& operator<<(const CString& text);

    CArchive& operator>>(bool& value);
    CArchive& operator>>(char& value);
    CArchive& operator>>(BYTE& value);
    CArchive& operator>>(char16_t& value);
    CArchive& operator>>(short& value);
    CArchive& operator>>(WORD& value);
    CArchive& operator>>(int& value);
    CArchive& operator>>(UINT& value);
    CArchive& operator>>(long long& value);
    CArchive& operator>>(unsigned long long& value);
    CArchive& operator>>(float& value);
    CArchive& operator>>(double& value);
    CArchive& operator>>(long& value) = delete;
    CArchive& operator>>(unsigned long& value) = delete;
    // Also reads strings without the UTF-16 mark (8-bit text, as UTF-8).
    CArchive& operator>>(CString& text);

    const CString m_strFileName;

private:
    struct LoadEntry {
        void* pointer;
        bool isClass;
    };

    template <class T>
    CArchive& WriteValue(T value);
    template <class T>
    CArchive& ReadValue(T& value);

    [[noreturn]] void Fail(int cause) const;
    void RequireStoring() const;
    void RequireLoading() const;
    // Makes at least count bytes available in the buffer when the stream has
    // them; answers how many are buffered.
    size_t FillBuffer(size_t count);
    void WriteBuffer();
    uint64_t BytesRemaining();
    void CheckMapCount() const;
    LoadEntry& LoadEntryAt(DWORD index, bool wantClass);

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    size_t m_nBufCur = 0;
    size_t m_nBufMax = 0;
    UINT m_nObjectSchema = static_cast<UINT>(-1);
    // Index 0 is the null object in both maps.
    DWORD m_nMapCount = 0;
    std::unordered_map<const void*, DWORD> m_storeMap;
    std::vector<LoadEntry> m_loadArray;
    std::unordered_map<const CRuntimeClass*, UINT> m_schemaMap;
};

CArchive& operator<<(CArchive& ar, const CObject* object);
CArchive& operator>>(CArchive& ar, CObject*& object);
CArchive& operator>>(CArchive& ar, const CObject*& object);
