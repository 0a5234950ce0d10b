/*
 * Strings keep their bytes in a buffer of char16_t units, with a length in bytes and an error
 * code; the four subclasses differ only in how they convert into and out of it. Every store goes
 * through NewStorage and Adopt, which put two zero bytes after the content so the same buffer
 * reads as a terminated narrow or UTF-16 text. An empty string has no buffer, and its accessors
 * return static empty texts. A failed conversion or an invalid input leaves the string empty with
 * a non-zero error code; copying such a string copies only the code, and appending it adds
 * nothing.
 */
#include "foundation/TpnString.h"

#include <cstring>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"

namespace {

constexpr int kInvalidInput = -1;

// Number of whole units in a UTF-16 string; a stray odd byte is reported and ignored.
size_t unitCountOf(const TpnUtf16String& source)
{
    // Length is in bytes, so 7 bytes log the assertion and count as 3 units.
    const int src_sz = source.Length();
    TPN_ASSERT((src_sz % 2) == 0);
    return static_cast<size_t>(src_sz / 2);
}

const unsigned char* bytesOf(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

} // namespace

// ---- TpnAbstractString ----

TpnAbstractString::TpnAbstractString(const TpnAbstractString& other) { Assign(other); }

// The moved-from string ends empty with error code 0.
TpnAbstractString::TpnAbstractString(TpnAbstractString&& other) noexcept
    : _buffer(std::move(other._buffer)), _length(other._length), _errorCode(other._errorCode)
{
    other._length = 0;
    other._errorCode = 0;
}

TpnAbstractString& TpnAbstractString::operator=(const TpnAbstractString& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

TpnAbstractString& TpnAbstractString::operator=(TpnAbstractString&& other) noexcept
{
    if (this != &other) {
        _buffer = std::move(other._buffer);
        _length = other._length;
        _errorCode = other._errorCode;
        other._length = 0;
        other._errorCode = 0;
    }
    return *this;
}

const unsigned char* TpnAbstractString::Bytes() const
{
    return _length == 0 ? nullptr : reinterpret_cast<const unsigned char*>(_buffer.get());
}

const char* TpnAbstractString::NarrowText() const
{
    return _length == 0 ? "" : reinterpret_cast<const char*>(_buffer.get());
}

const char16_t* TpnAbstractString::Utf16Text() const { return _length == 0 ? u"" : _buffer.get(); }

// Compares unsigned bytes over the shorter length, then by length: "ab" against "abc" gives -1.
// Only the sign of the result is meaningful, since the length difference can be any int.
int TpnAbstractString::Compare(const TpnAbstractString& a, const TpnAbstractString& b)
{
    const int shorter = a._length < b._length ? a._length : b._length;
    const unsigned char* bytesA = a.Bytes();
    const unsigned char* bytesB = b.Bytes();
    for (int i = 0; i < shorter; ++i) {
        if (bytesA[i] != bytesB[i])
            return bytesA[i] < bytesB[i] ? -1 : 1;
    }
    return a._length - b._length;
}

// Example: 5 bytes of content take (5 + 3) / 2 = 4 units, 8 bytes: 5 for the content, 2 for the
// zeros and 1 spare; 4 bytes take 3 units, exactly 6 bytes.
std::unique_ptr<char16_t[]> TpnAbstractString::NewStorage(size_t capacity)
{
    // Two more bytes for the terminating zeros, rounded up to whole units.
    return std::make_unique<char16_t[]>((capacity + 3) / 2);
}

// length is in bytes, and storage must hold at least length + 2 bytes, which NewStorage(length) or
// a larger request gives. A zero length drops the storage so that the string is empty.
void TpnAbstractString::Adopt(std::unique_ptr<char16_t[]> storage, size_t length)
{
    _errorCode = 0;
    if (length == 0) {
        _buffer.reset();
        _length = 0;
        return;
    }
    unsigned char* bytes = reinterpret_cast<unsigned char*>(storage.get());
    bytes[length] = 0;
    bytes[length + 1] = 0;
    _buffer = std::move(storage);
    _length = static_cast<int>(length);
}

// Clear is Fail(0): empty with no error.
void TpnAbstractString::Fail(int errorCode)
{
    _buffer.reset();
    _length = 0;
    _errorCode = errorCode;
}

void TpnAbstractString::Assign(const TpnAbstractString& other)
{
    // A plain empty source passes its code 0; a failed one passes its own code.
    if (other._length == 0 || other._errorCode != 0) {
        Fail(other._errorCode);
        return;
    }
    AssignBytes(other._length, other.Bytes());
}

// A zero count counts as invalid input here, so for example a TpnUtf16String built from an empty
// std::u16string ends empty with code -1.
void TpnAbstractString::AssignBytes(int count, const void* bytes)
{
    if (count <= 0 || bytes == nullptr) {
        Fail(kInvalidInput);
        return;
    }
    // Adopt resets the error code, so the string's earlier code is saved and put back.
    const int errorCode = _errorCode;
    auto storage = NewStorage(static_cast<size_t>(count));
    memcpy(storage.get(), bytes, static_cast<size_t>(count));
    Adopt(std::move(storage), static_cast<size_t>(count));
    _errorCode = errorCode;
}

void TpnAbstractString::Append(const TpnAbstractString& other)
{
    if (other._length == 0 || other._errorCode != 0)
        return;
    // Example: 4 and 6 bytes give NewStorage(10), 6 units or 12 bytes, with the two zeros at
    // offsets 10 and 11.
    const size_t length = static_cast<size_t>(_length) + static_cast<size_t>(other._length);
    const int errorCode = _errorCode;
    auto storage = NewStorage(length);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(storage.get());
    // An empty string has no buffer and Bytes() is null, so there is nothing to copy.
    if (_length != 0)
        memcpy(bytes, Bytes(), static_cast<size_t>(_length));
    memcpy(bytes + _length, other.Bytes(), static_cast<size_t>(other._length));
    Adopt(std::move(storage), length);
    _errorCode = errorCode;
}

void TpnAbstractString::Clear() { Fail(0); }

// ---- TpnUtf16String ----

TpnUtf16String::TpnUtf16String(const char16_t* units, int count)
{
    // A negative count means the units run up to the first zero unit.
    if (units != nullptr && count < 0)
        count = static_cast<int>(std::char_traits<char16_t>::length(units));
    // Units become bytes, two each; null units give a zero count, so the string fails with -1.
    AssignBytes(units == nullptr ? 0 : count * 2, units);
}

TpnUtf16String::TpnUtf16String(const std::u16string& text)
{
    AssignBytes(static_cast<int>(text.size() * 2), text.data());
}

int TpnUtf16String::ConvertFromUtf8(const TpnAbstractString& source)
{
    // Never more units than bytes.
    const size_t length = static_cast<size_t>(source.Length());
    auto storage = NewStorage(length * 2);
    const unsigned char* from = source.Bytes();
    char16_t* to = storage.get();
    // The converter moves from and to forward; on success to marks the end of the written units.
    // On failure the new storage is dropped, the string stays as it was, and the caller gets the
    // converter's code.
    const TpnConversionResult result = utf8ToUtf16(&from, from + length, &to, to + length);
    if (result == kConversionOk) {
        const size_t written = static_cast<size_t>(to - storage.get()) * 2;
        Adopt(std::move(storage), written);
    }
    return result;
}

// An empty source gives an empty string with code 0 and no conversion.
TpnUtf16String::TpnUtf16String(const TpnUtf8String& source)
{
    if (source.IsEmpty())
        return;
    const int result = ConvertFromUtf8(source);
    if (result != kConversionOk) {
        TPN_LOG(TPN_ERROR, "Conversion of <%s> returned %d", source.c_str(), result);
        Fail(result);
    }
}

// Each byte is widened to one unit with the same value, so 0xE9 becomes U+00E9; an empty source
// gives an empty string.
TpnUtf16String::TpnUtf16String(const TpnLatin1String& source)
{
    const size_t length = static_cast<size_t>(source.Length());
    auto storage = NewStorage(length * 2);
    const unsigned char* bytes = source.Bytes();
    for (size_t i = 0; i < length; ++i)
        storage[i] = bytes[i];
    Adopt(std::move(storage), length * 2);
}

TpnUtf16String::TpnUtf16String(const TpnAmbientString& source)
{
    // The ambient code page is UTF-8 here.
    if (source.IsEmpty())
        return;
    const int result = ConvertFromUtf8(source);
    if (result != kConversionOk) {
        TPN_LOG(TPN_ERROR, "Conversion failed with error %ld", static_cast<long>(result));
        // Unlike the UTF-8 constructor, a failure here is marked with kInvalidInput and not with
        // the converter's code.
        Fail(kInvalidInput);
    }
}

TpnUtf16String operator+(const TpnUtf16String& a, const TpnUtf16String& b)
{
    // A failed or empty b leaves the sum equal to a.
    TpnUtf16String sum(a);
    sum.Append(b);
    return sum;
}

// ---- TpnUtf8String ----

TpnUtf8String::TpnUtf8String(const char* text, int length)
{
    if (text == nullptr)
        return;
    if (length < 0)
        length = static_cast<int>(strlen(text));
    // Validated before anything is stored; invalid bytes leave the string empty with -1. An empty
    // text reaches AssignBytes with length 0 and is marked -1 too.
    if (!isValidUtf8(bytesOf(text), length)) {
        TPN_LOG(TPN_ERROR, "Invalid UTF-8 string <%.*s>", length, text);
        Fail(kInvalidInput);
        return;
    }
    AssignBytes(length, text);
}

// An empty std::string passes null, which leaves the string empty with code 0 instead of the -1 a
// zero length would get.
TpnUtf8String::TpnUtf8String(const std::string& text)
    : TpnUtf8String(text.empty() ? nullptr : text.data(), static_cast<int>(text.size()))
{
}

TpnUtf8String::TpnUtf8String(const TpnUtf16String& source)
{
    const size_t units = unitCountOf(source);
    if (units == 0)
        return;
    // Three bytes per unit at most (a surrogate pair takes four for two units).
    const size_t capacity = units * 3 + 1;
    auto storage = NewStorage(capacity);
    const char16_t* from = source.c_str();
    unsigned char* begin = reinterpret_cast<unsigned char*>(storage.get());
    unsigned char* to = begin;
    const TpnConversionResult result = utf16ToUtf8(&from, from + units, &to, begin + capacity, kStrictConversion);
    if (result != kConversionOk) {
        // The text is logged through the replacing conversion, since the strict one gave nothing
        // usable; the string is left empty with the converter's code.
        TPN_LOG(TPN_ERROR, "Conversion of <%s> returned %d", utf16ToUtf8Replacing(source.c_str(), units).c_str(),
                static_cast<int>(result));
        Fail(result);
        return;
    }
    Adopt(std::move(storage), static_cast<size_t>(to - begin));
}

TpnUtf8String::TpnUtf8String(const TpnLatin1String& source)
{
    const unsigned char* bytes = source.Bytes();
    // strnlen stops at the first zero byte, so anything after it is dropped.
    const size_t length = strnlen(source.c_str(), static_cast<size_t>(source.Length()));
    auto storage = NewStorage(length * 2);
    unsigned char* out = reinterpret_cast<unsigned char*>(storage.get());
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            out[written++] = b;
        } else {
            out[written++] = static_cast<unsigned char>(0xC0 | (b >> 6));
            // Bytes from 0x80 take two bytes: 0xE9 gives 0xC3 0xA9. So length * 2 bytes is the
            // most a source can need.
            out[written++] = static_cast<unsigned char>(0x80 | (b & 0x3F));
        }
    }
    Adopt(std::move(storage), written);
}

// ---- TpnLatin1String ----

TpnLatin1String::TpnLatin1String(const char* text, int length)
{
    if (text == nullptr)
        return;
    if (length < 0)
        length = static_cast<int>(strlen(text));
    // No validation: the bytes are stored as given, and a zero length fails with -1.
    AssignBytes(length, text);
}

TpnLatin1String::TpnLatin1String(const TpnUtf16String& source)
{
    const size_t units = unitCountOf(source);
    auto storage = NewStorage(units);
    unsigned char* out = reinterpret_cast<unsigned char*>(storage.get());
    const char16_t* text = source.c_str();
    for (size_t i = 0; i < units; ++i)
        out[i] = static_cast<unsigned char>(text[i] & 0xFF);
    Adopt(std::move(storage), units);
}

TpnLatin1String::TpnLatin1String(const TpnUtf8String& source)
{
    const unsigned char* bytes = source.Bytes();
    const size_t length = strnlen(source.c_str(), static_cast<size_t>(source.Length()));
    auto storage = NewStorage(length);
    unsigned char* out = reinterpret_cast<unsigned char*>(storage.get());
    size_t written = 0;
    size_t i = 0;
    while (i < length) {
        char32_t codePoint;
        // Each step uses at least one byte and writes at most one, so length bytes of storage are
        // enough. A code point above 0xFF, such as U+20AC, becomes '?', and a bad byte becomes one
        // '?' and is skipped.
        const int sequenceLength = decodeUtf8Sequence(bytes + i, length - i, &codePoint);
        if (sequenceLength == 0)
            break; // cut off by the end of the text
        if (sequenceLength < 0) {
            out[written++] = '?';
            ++i;
            continue;
        }
        out[written++] = codePoint <= 0xFF ? static_cast<unsigned char>(codePoint) : '?';
        i += static_cast<size_t>(sequenceLength);
    }
    Adopt(std::move(storage), written);
}

// ---- TpnAmbientString ----

TpnAmbientString::TpnAmbientString(const char* text)
{
    // A null text leaves the string empty with code 0; an empty text goes through AssignBytes with
    // 0 and fails with -1.
    if (text != nullptr)
        AssignBytes(static_cast<int>(strlen(text)), text);
}

TpnAmbientString::TpnAmbientString(const TpnUtf16String& source)
{
    const size_t units = unitCountOf(source);
    const std::string text = utf16ToUtf8Replacing(source.c_str(), units);
    // An empty conversion result leaves the string empty with code 0.
    if (!text.empty())
        AssignBytes(static_cast<int>(text.size()), text.data());
}
