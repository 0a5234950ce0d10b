/*
 * Buffered binary serialization over a CFile, in storing or loading mode. Writes collect in
 * m_buffer until it fills or Flush runs. Reads refill it from the file and check announced lengths
 * against the bytes that remain before allocating. Objects and classes share one index numbering,
 * with 0 for null: storing maps pointers to indexes in m_storeMap, and loading appends to
 * m_loadArray in the same order. A pointer seen again is therefore written as a short tag, and
 * references between objects survive the round trip.
 */
#include "framework/CArchive.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "framework/CFile.h"
#include "framework/Exceptions.h"
#include "framework/TextConversion.h"

// Values are copied as raw bytes, so the host order is the archive's little-endian order.
static_assert(std::endian::native == std::endian::little, "archive values are stored in host order");

namespace {

// Object and class tags of the object map.
constexpr WORD kNullTag = 0;
// A word of FFFF announces a new class record. A word with the high bit set refers to a known
// class. 7FFF escapes to a full DWORD tag, where bit 31 marks a class.
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr DWORD kBigClassTag = 0x80000000u;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;

constexpr int kMinBufferSize = 128;

// Marks a UTF-16 string: a length byte of FF followed by the word FFFE.
constexpr BYTE kLongLength = 0xFF;
constexpr WORD kUnicodeMark = 0xFFFE;

} // namespace

// The file path is kept for exception messages, since the file pointer may be dropped by Close or
// Abort.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_strFileName(file ? file->GetFilePath() : CString()), m_pFile(file), m_nMode(mode),
      m_buffer(static_cast<size_t>(std::max(bufferSize, kMinBufferSize)))
{
}

CArchive::~CArchive()
{
    // A storing archive flushes itself when destroyed. Exceptions are swallowed because the
    // destructor must not throw.
    if (m_pFile && IsStoring() && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Flush();
        } catch (CException* e) {
            e->Delete();
        }
    }
}

void CArchive::Fail(int cause) const
{
    AfxThrowArchiveException(cause, m_strFileName);
}

void CArchive::RequireStoring() const
{
    if (!IsStoring())
        Fail(CArchiveException::readOnly);
}

void CArchive::RequireLoading() const
{
    if (!IsLoading())
        Fail(CArchiveException::writeOnly);
}

size_t CArchive::FillBuffer(size_t count)
{
    // Capped at the buffer size, so a larger request only guarantees a full buffer. The result is
    // the number of bytes buffered, which may be short at the end of the file.
    count = std::min(count, m_buffer.size());
    if (m_nBufMax - m_nBufCur >= count)
        return m_nBufMax - m_nBufCur;
    // Move what is unread to the front, then read behind it.
    std::memmove(m_buffer.data(), m_buffer.data() + m_nBufCur, m_nBufMax - m_nBufCur);
    m_nBufMax -= m_nBufCur;
    m_nBufCur = 0;
    while (m_pFile && m_nBufMax < count) {
        // Each read asks for all the free space, so it may read ahead beyond count.
        const UINT got = m_pFile->Read(m_buffer.data() + m_nBufMax, static_cast<UINT>(m_buffer.size() - m_nBufMax));
        if (got == 0)
            break;
        m_nBufMax += got;
    }
    return m_nBufMax;
}

uint64_t CArchive::BytesRemaining()
{
    const uint64_t buffered = m_nBufMax - m_nBufCur;
    if (!m_pFile)
        return buffered;
    const uint64_t length = m_pFile->GetLength();
    const uint64_t position = m_pFile->GetPosition();
    return buffered + (length > position ? length - position : 0);
}

void CArchive::EnsureAvailable(uint64_t count)
{
    RequireLoading();
    // Lets announced lengths be rejected before a large allocation, rather than after a failing
    // read.
    if (count > kMaxBlockBytes || count > BytesRemaining())
        Fail(CArchiveException::endOfFile);
}

UINT CArchive::Read(void* buffer, UINT count)
{
    RequireLoading();
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        // The refill runs only once the buffer is drained. A result of 0 means no data is left,
        // and Read then returns a short count without throwing.
        if (m_nBufCur == m_nBufMax && FillBuffer(count - done) == 0)
            break;
        const size_t n = std::min<size_t>(count - done, m_nBufMax - m_nBufCur);
        std::memcpy(out + done, m_buffer.data() + m_nBufCur, n);
        m_nBufCur += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

UINT CArchive::Peek(void* buffer, UINT count)
{
    RequireLoading();
    // Leaves m_nBufCur unchanged, so the next Read returns the same bytes.
    const size_t available = std::min<size_t>(FillBuffer(count), count);
    std::memcpy(buffer, m_buffer.data() + m_nBufCur, available);
    return static_cast<UINT>(available);
}

void CArchive::WriteBuffer()
{
    if (m_nBufMax > 0 && m_pFile)
        m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_nBufMax));
    // When storing, m_nBufMax is the fill level and m_nBufCur is unused.
    m_nBufMax = 0;
}

void CArchive::Write(const void* buffer, UINT count)
{
    RequireStoring();
    if (count == 0)
        return;
    // With a 128-byte buffer holding 100 bytes, a 50-byte write flushes the 100 and copies the 50.
    // A 200-byte write flushes and then goes straight to the file, so the order of bytes is kept
    // either way.
    if (m_nBufMax + count > m_buffer.size()) {
        WriteBuffer();
        if (count >= m_buffer.size()) {
            if (m_pFile)
                m_pFile->Write(buffer, count);
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_nBufMax, buffer, count);
    m_nBufMax += count;
}

void CArchive::Flush()
{
    if (IsStoring()) {
        WriteBuffer();
        return;
    }
    // When loading, the file is ahead by the unread buffered bytes. After reading 128 bytes and
    // consuming 28, it seeks back 100 so the file position matches what was consumed.
    if (m_pFile && m_nBufMax > m_nBufCur)
        m_pFile->Seek(-static_cast<int64_t>(m_nBufMax - m_nBufCur), CFile::current);
    m_nBufCur = m_nBufMax = 0;
}

void CArchive::Close()
{
    if (m_pFile)
        Flush();
    // With the file dropped, the destructor does not flush again.
    m_pFile = nullptr;
}

void CArchive::Abort()
{
    // Buffered output is discarded without being written.
    m_pFile = nullptr;
    m_nBufCur = m_nBufMax = 0;
}

template <class T>
CArchive& CArchive::WriteValue(T value)
{
    Write(&value, sizeof value);
    return *this;
}

template <class T>
CArchive& CArchive::ReadValue(T& value)
{
    // Unlike Read, a short value is an error.
    if (Read(&value, sizeof value) != sizeof value)
        Fail(CArchiveException::endOfFile);
    return *this;
}

// A bool takes one byte; any nonzero byte reads back as true.
CArchive& CArchive::operator<<(bool value) { return WriteValue<BYTE>(value ? 1 : 0); }
CArchive& CArchive::operator<<(char value) { return WriteValue(value); }
CArchive& CArchive::operator<<(BYTE value) { return WriteValue(value); }
CArchive& CArchive::operator<<(char16_t value) { return WriteValue(value); }
CArchive& CArchive::operator<<(short value) { return WriteValue(value); }
CArchive& CArchive::operator<<(WORD value) { return WriteValue(value); }
CArchive& CArchive::operator<<(int value) { return WriteValue(value); }
CArchive& CArchive::operator<<(UINT value) { return WriteValue(value); }
CArchive& CArchive::operator<<(long long value) { return WriteValue(value); }
CArchive& CArchive::operator<<(unsigned long long value) { return WriteValue(value); }
CArchive& CArchive::operator<<(float value) { return WriteValue(value); }
CArchive& CArchive::operator<<(double value) { return WriteValue(value); }

CArchive& CArchive::operator>>(bool& value)
{
    BYTE byte = 0;
    ReadValue(byte);
    value = byte != 0;
    return *this;
}

CArchive& CArchive::operator>>(char& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(BYTE& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(char16_t& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(short& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(WORD& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(int& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(UINT& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(long long& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(unsigned long long& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(float& value) { return ReadValue(value); }
CArchive& CArchive::operator>>(double& value) { return ReadValue(value); }

void CArchive::WriteCount(size_t count)
{
    // 10 is stored as the word 10. 0xFFFF and above are stored as the word FFFF followed by the
    // DWORD count.
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
        return;
    }
    // 0xFFFFFFFF would announce a 64-bit count, which readers refuse.
    if (count >= 0xFFFFFFFFu)
        Fail(CArchiveException::genericException);
    *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(count);
}

size_t CArchive::ReadCount()
{
    WORD shortCount = 0;
    *this >> shortCount;
    DWORD count = shortCount;
    if (shortCount == 0xFFFF)
        *this >> count;
    if (count == 0xFFFFFFFFu)
        Fail(CArchiveException::endOfFile);
    // Rejects a count larger than the bytes that remain, treating each element as at least one
    // byte.
    EnsureAvailable(count);
    return count;
}

CArchive& CArchive::operator<<(const CString& text)
{
    const auto length = static_cast<DWORD>(text.GetLength());
    *this << kLongLength << kUnicodeMark;
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << kLongLength << static_cast<WORD>(length);
    } else {
        *this << kLongLength << static_cast<WORD>(0xFFFF) << length;
    }
    Write(text.GetString(), length * sizeof(char16_t));
    return *this;
}

CArchive& CArchive::operator>>(CString& text)
{
    size_t unitSize = 1;
    BYTE shortLength = 0;
    WORD wordLength = 0;
    DWORD length = 0;
    *this >> shortLength;
    // In the narrow form, a byte below FF is the length itself. After FF, a word that is not FFFE
    // is the length, with FFFF leading to a DWORD. The word FFFE switches to UTF-16 and reads the
    // length again the same way.
    if (shortLength < 0xFF) {
        length = shortLength;
    } else {
        *this >> wordLength;
        if (wordLength == kUnicodeMark) {
            unitSize = 2;
            *this >> shortLength;
            if (shortLength < 0xFF)
                length = shortLength;
            else
                *this >> wordLength;
        }
        // shortLength is still FF here in the narrow long form. After the mark, it is FF only when
        // the length did not fit in the byte.
        if (shortLength == 0xFF) {
            length = wordLength;
            if (wordLength == 0xFFFF) {
                *this >> length;
                // Would announce a 64-bit length: nothing this size is stored.
                if (length == 0xFFFFFFFFu)
                    Fail(CArchiveException::endOfFile);
            }
        }
    }
    // Computed in 64 bits, so a large DWORD length times 2 cannot wrap before the check.
    EnsureAvailable(static_cast<uint64_t>(length) * unitSize);
    if (unitSize == 2) {
        std::u16string units(length, u'\0');
        const UINT bytes = length * 2;
        if (bytes > 0 && Read(units.data(), bytes) != bytes)
            Fail(CArchiveException::endOfFile);
        text = CString(units);
    } else {
        std::string bytes(length, '\0');
        if (length > 0 && Read(bytes.data(), length) != length)
            Fail(CArchiveException::endOfFile);
        // Narrow text is widened by NarrowToUtf16 before becoming a CString.
        text = CString(NarrowToUtf16(bytes.data(), bytes.size()));
    }
    return *this;
}

void CArchive::CheckMapCount() const
{
    if (m_nMapCount >= kMaxMapCount)
        Fail(CArchiveException::badIndex);
}

void CArchive::MapObject(const CObject* object)
{
    if (IsStoring()) {
        if (m_storeMap.empty()) {
            // Index 0 always stands for null, so the first real entry gets 1 in both directions.
            // The call with nullptr made before each class or object operation only sets this up.
            m_storeMap[nullptr] = kNullTag;
            m_nMapCount = 1;
        }
        if (object) {
            CheckMapCount();
            m_storeMap[object] = m_nMapCount++;
        }
        return;
    }
    if (m_loadArray.empty()) {
        m_loadArray.push_back({nullptr, false});
        m_nMapCount = 1;
    }
    if (object) {
        CheckMapCount();
        m_loadArray.push_back({const_cast<CObject*>(object), false});
        ++m_nMapCount;
    }
}

UINT CArchive::GetObjectSchema()
{
    const UINT schema = m_nObjectSchema;
    // The schema can be taken once; later calls return UINT max until another object is read.
    m_nObjectSchema = static_cast<UINT>(-1);
    return schema;
}

void CArchive::WriteClass(const CRuntimeClass* runtimeClass)
{
    RequireStoring();
    if (runtimeClass->m_wSchema == kNoSchema)
        AfxThrowNotSupportedException();
    MapObject(nullptr);
    const auto known = m_storeMap.find(runtimeClass);
    if (known != m_storeMap.end()) {
        // Index 5 is written as the word 0x8005. From 0x7FFF upward the escape is needed, since
        // 0x8000 | 0x7FFF would collide with the new-class tag.
        if (known->second < kBigObjectTag)
            *this << static_cast<WORD>(kClassTag | known->second);
        else
            *this << kBigObjectTag << (kBigClassTag | known->second);
        return;
    }
    *this << kNewClassTag;
    runtimeClass->Store(*this);
    CheckMapCount();
    // The class takes its index after its record is written, matching the order in which ReadClass
    // appends it.
    m_storeMap[runtimeClass] = m_nMapCount++;
}

CArchive::LoadEntry& CArchive::LoadEntryAt(DWORD index, bool wantClass)
{
    // A reference must name an entry already read, and of the kind expected:
    // an object tag that names a class record (or the reverse) is corrupt.
    if (index >= m_loadArray.size() || (index != 0 && m_loadArray[index].isClass != wantClass) ||
        (index == 0 && wantClass))
        Fail(CArchiveException::badIndex);
    return m_loadArray[index];
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema, DWORD* objectTag)
{
    RequireLoading();
    if (requested && requested->m_wSchema == kNoSchema)
        AfxThrowNotSupportedException();
    MapObject(nullptr);
    WORD wordTag = 0;
    DWORD tag = 0;
    *this >> wordTag;
    if (wordTag == kBigObjectTag)
        *this >> tag;
    else
        tag = (static_cast<DWORD>(wordTag & kClassTag) << 16) | (wordTag & ~kClassTag);
    if (!(tag & kBigClassTag)) {
        // An object reference is an error when the caller asked only for a class.
        if (!objectTag)
            Fail(CArchiveException::badIndex);
        *objectTag = tag;
        return nullptr;
    }
    CRuntimeClass* runtimeClass = nullptr;
    UINT classSchema = 0;
    if (wordTag == kNewClassTag) {
        runtimeClass = CRuntimeClass::Load(*this, &classSchema);
        if (!runtimeClass)
            Fail(CArchiveException::badClass);
        // A differing stored schema is accepted only for a versionable class. It is recorded so
        // that later references to the class report the same schema.
        if ((runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA) != classSchema) {
            if (!(runtimeClass->m_wSchema & VERSIONABLE_SCHEMA))
                Fail(CArchiveException::badSchema);
            m_schemaMap[runtimeClass] = classSchema;
        }
        CheckMapCount();
        m_loadArray.push_back({runtimeClass, true});
        ++m_nMapCount;
    } else {
        runtimeClass = static_cast<CRuntimeClass*>(LoadEntryAt(tag & ~kBigClassTag, true).pointer);
        const auto stored = m_schemaMap.find(runtimeClass);
        classSchema = stored != m_schemaMap.end() ? stored->second : (runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA);
    }
    if (requested && !runtimeClass->IsDerivedFrom(requested))
        Fail(CArchiveException::badClass);
    // Without a schema out-parameter, the schema is kept for GetObjectSchema.
    if (schema)
        *schema = classSchema;
    else
        m_nObjectSchema = classSchema;
    if (objectTag)
        *objectTag = tag;
    return runtimeClass;
}

void CArchive::WriteObject(const CObject* object)
{
    RequireStoring();
    MapObject(nullptr);
    if (!object) {
        *this << kNullTag;
        return;
    }
    const auto known = m_storeMap.find(object);
    if (known != m_storeMap.end()) {
        if (known->second < kBigObjectTag)
            *this << static_cast<WORD>(known->second);
        else
            *this << kBigObjectTag << known->second;
        return;
    }
    WriteClass(object->GetRuntimeClass());
    CheckMapCount();
    // The object is indexed before Serialize runs, so references to itself inside its own data are
    // written as back references.
    m_storeMap[object] = m_nMapCount++;
    const_cast<CObject*>(object)->Serialize(*this);
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested)
{
    UINT schema = 0;
    DWORD tag = 0;
    const CRuntimeClass* runtimeClass = ReadClass(requested, &schema, &tag);
    if (!runtimeClass) {
        // A back reference resolves to an earlier entry, or to null for index 0.
        auto* object = static_cast<CObject*>(LoadEntryAt(tag, false).pointer);
        if (object && requested && !object->IsKindOf(requested))
            Fail(CArchiveException::badClass);
        return object;
    }
    // A registered class that cannot be created cannot come from an archive.
    CObject* object = runtimeClass->CreateObject();
    if (!object)
        Fail(CArchiveException::badClass);
    // The index the new object will occupy. Everything appended from here on was read inside it.
    const size_t slot = m_loadArray.size();
    try {
        // Entered before it is read, so references inside it to itself resolve.
        MapObject(object);
        const UINT savedSchema = m_nObjectSchema;
        // Saved and restored around Serialize, so nested object reads do not leave their schema
        // behind for the outer object.
        m_nObjectSchema = schema;
        object->Serialize(*this);
        m_nObjectSchema = savedSchema;
    } catch (...) {
        // Nobody else holds the half-read object: free it, and make sure no
        // later reference reaches it or anything read inside it (which it may
        // have owned and freed).
        for (size_t i = slot; i < m_loadArray.size(); ++i)
            if (!m_loadArray[i].isClass)
                m_loadArray[i].pointer = nullptr;
        delete object;
        throw;
    }
    return object;
}

CArchive& operator<<(CArchive& ar, const CObject* object)
{
    ar.WriteObject(object);
    return ar;
}

CArchive& operator>>(CArchive& ar, CObject*& object)
{
    // No class is required of the object that is read.
    object = ar.ReadObject(nullptr);
    return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& object)
{
    object = ar.ReadObject(nullptr);
    return ar;
}
