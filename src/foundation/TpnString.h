// The owned string classes that carry text between subsystems.
//
// Each class knows the encoding of its bytes. Conversion between encodings
// happens only in constructors; a conversion that fails never throws: it
// leaves an empty string with an error code (and logs where that matters).
// A string belongs to one thread at a time.
//
// Error codes: 0 when the last construction or conversion succeeded; -1 when
// the string was built from empty or invalid input; 1, 2 or 3 when a UTF
// conversion stopped with that TpnConversionResult.
#pragma once

#include <memory>
#include <string>

class TpnAbstractString {
public:
    virtual ~TpnAbstractString() = default;

    // Length of the text in bytes (2 per UTF-16 unit), without the terminating zeros.
    int Length() const { return _length; }
    int GetErrorCode() const { return _errorCode; }
    bool IsEmpty() const { return _length == 0; }
    // The text followed by two zero bytes, or nullptr when the string is empty.
    const unsigned char* Bytes() const;

    // Byte-wise order (unsigned) over the shorter length, then by length: +1
    // or -1 at the first difference, otherwise length(a) - length(b).
    static int Compare(const TpnAbstractString& a, const TpnAbstractString& b);

    // Copies other's bytes. An empty or failed other empties this string and
    // hands over its error code; a successful copy keeps this error code.
    void Assign(const TpnAbstractString& other);
    // Sets the text to a copy of count bytes; 0 empties the string with error -1.
    void AssignBytes(int count, const void* bytes);
    // Appends other's bytes unless other is empty or failed. The encoding is
    // not checked: append strings of the same class.
    void Append(const TpnAbstractString& other);
    // Frees the text; length and error code become 0.
    void Clear();

    friend bool operator<(const TpnAbstractString& a, const TpnAbstractString& b) { return Compare(a, b) < 0; }
    friend bool operator==(const TpnAbstractString& a, const TpnAbstractString& b) { return Compare(a, b) == 0; }

protected:
    TpnAbstractString() = default;
    TpnAbstractString(const TpnAbstractString& other);
    TpnAbstractString(TpnAbstractString&& other) noexcept;
    TpnAbstractString& operator=(const TpnAbstractString& other);
    TpnAbstractString& operator=(TpnAbstractString&& other) noexcept;

    // The text as a zero-terminated narrow string, "" when empty.
    const char* NarrowText() const;
    // The text as zero-terminated UTF-16, u"" when empty.
    const char16_t* Utf16Text() const;

    // Storage for a conversion result of up to capacity bytes, with room for
    // the terminating zeros. Typed as UTF-16 units so both views stay aligned.
    static std::unique_ptr<char16_t[]> NewStorage(size_t capacity);
    // Keeps the first length bytes of storage as the text (terminating them);
    // a length of 0 leaves the string empty. The error code becomes 0.
    void Adopt(std::unique_ptr<char16_t[]> storage, size_t length);
    // Leaves the string empty with the given error code.
    void Fail(int errorCode);

private:
    std::unique_ptr<char16_t[]> _buffer;
    int _length = 0;
    int _errorCode = 0;
};

class TpnUtf8String;
class TpnLatin1String;
class TpnAmbientString;

// UTF-16 in native (little-endian) char16_t units.
class TpnUtf16String : public TpnAbstractString {
public:
    TpnUtf16String() = default;
    // Copies count units; -1 means up to the zero unit. No units (or a null
    // pointer) give an empty string with error -1.
    TpnUtf16String(const char16_t* units, int count = -1);
    // Copies the units; an empty string gives error -1.
    TpnUtf16String(const std::u16string& text);
    explicit TpnUtf16String(const TpnUtf8String& source);
    // One unit per byte, of the same value.
    explicit TpnUtf16String(const TpnLatin1String& source);
    // From the process's ambient encoding (UTF-8 here); invalid input fails with error -1.
    explicit TpnUtf16String(const TpnAmbientString& source);

    const char16_t* c_str() const { return Utf16Text(); }
    int UnitCount() const { return Length() / 2; }
    std::u16string ToU16String() const { return std::u16string(c_str(), static_cast<size_t>(UnitCount())); }

    friend TpnUtf16String operator+(const TpnUtf16String& a, const TpnUtf16String& b);

private:
    // Converts UTF-8 bytes strictly; on success keeps the result, otherwise
    // changes nothing. Returns the converter's result code.
    int ConvertFromUtf8(const TpnAbstractString& source);
};

class TpnUtf8String : public TpnAbstractString {
public:
    TpnUtf8String() = default;
    // length -1 means up to the zero byte. A null text gives an empty string
    // with error 0; invalid UTF-8 an empty string with error -1 (logged).
    TpnUtf8String(const char* text, int length = -1);
    // An empty text gives error 0; otherwise checked as above.
    TpnUtf8String(const std::string& text);
    explicit TpnUtf8String(const TpnUtf16String& source);
    explicit TpnUtf8String(const TpnLatin1String& source);

    const char* c_str() const { return NarrowText(); }
    std::string ToStdString() const { return std::string(c_str(), static_cast<size_t>(Length())); }
};

// ISO 8859-1, one byte per character.
class TpnLatin1String : public TpnAbstractString {
public:
    TpnLatin1String() = default;
    // Copied unchecked; length -1 means up to the zero byte.
    TpnLatin1String(const char* text, int length = -1);
    // Keeps the low byte of every unit.
    explicit TpnLatin1String(const TpnUtf16String& source);
    // Characters above U+00FF become '?'; stops at a zero byte.
    explicit TpnLatin1String(const TpnUtf8String& source);

    const char* c_str() const { return NarrowText(); }
};

// Text in the process's ambient code page, which is UTF-8 on this platform.
class TpnAmbientString : public TpnAbstractString {
public:
    TpnAmbientString() = default;
    // Copies a zero-terminated text unchecked; "" gives error -1.
    TpnAmbientString(const char* text);
    // Characters the code page cannot hold (unpaired surrogates) become '?'.
    explicit TpnAmbientString(const TpnUtf16String& source);

    const char* c_str() const { return NarrowText(); }
};
