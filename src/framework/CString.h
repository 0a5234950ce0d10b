// CString: the framework's text value, UTF-16 code units in char16_t.
//
// Lengths, indexes and counts are in code units, so a character outside the
// Basic Multilingual Plane counts 2; no operation splits a surrogate pair on
// its own except those given explicit unit positions (Left, Mid, Right, GetAt).
// Out-of-range positions are clamped, never undefined.
#pragma once

#include <cstdarg>
#include <string>

#include "framework/FrameworkTypes.h"

class CString {
public:
    CString() = default;
    CString(const char16_t* text);
    CString(const char16_t* text, int length);
    CString(char16_t ch, int repeat = 1);
    // Narrow text is UTF-8 (see TextConversion.h).
    CString(const char* text);
    explicit CString(const std::u16string& text) : _text(text) {}

    CString& operator=(const char16_t* text);
    CString& operator=(const char* text);
    CString& operator=(char16_t ch);

    int GetLength() const { return static_cast<int>(_text.size()); }
    bool IsEmpty() const { return _text.empty(); }
    void Empty() { _text.clear(); }
    const char16_t* GetString() const { return _text.c_str(); }
    operator const char16_t*() const { return _text.c_str(); }
    const std::u16string& Str() const { return _text; }

    // 0 outside the string.
    char16_t GetAt(int index) const;
    char16_t operator[](int index) const { return GetAt(index); }
    // Ignored outside the string.
    void SetAt(int index, char16_t ch);

    void Append(const CString& text) { _text += text._text; }
    void Append(const char16_t* text, int length);
    void AppendChar(char16_t ch) { _text.push_back(ch); }
    CString& operator+=(const CString& text);
    CString& operator+=(const char16_t* text);
    CString& operator+=(char16_t ch);

    // < 0, 0, > 0 like a code-unit comparison; the NoCase form folds the
    // simple one-to-one case pairs of Latin, Greek and Cyrillic first.
    int Compare(const char16_t* text) const;
    int CompareNoCase(const char16_t* text) const;

    // -1 when not found; start is clamped to the string.
    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* text, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(const char16_t* set) const;

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char16_t* set) const;
    CString SpanExcluding(const char16_t* set) const;
    // The next token after start, skipping leading delimiters; start moves past
    // the token's delimiter, and becomes -1 (with an empty result) at the end.
    CString Tokenize(const char16_t* delimiters, int& start) const;

    CString& MakeUpper();
    CString& MakeLower();
    // Reverses characters: a surrogate pair keeps its order.
    CString& MakeReverse();

    // Whitespace is space, tab, CR, LF, vertical tab and form feed.
    CString& Trim();
    CString& Trim(char16_t ch);
    CString& Trim(const char16_t* set);
    CString& TrimLeft();
    CString& TrimLeft(char16_t ch);
    CString& TrimLeft(const char16_t* set);
    CString& TrimRight();
    CString& TrimRight(char16_t ch);
    CString& TrimRight(const char16_t* set);

    // Each returns the number of replacements or removals made.
    int Replace(char16_t oldCh, char16_t newCh);
    int Replace(const char16_t* oldText, const char16_t* newText);
    int Remove(char16_t ch);
    // Each returns the new length; index is clamped.
    int Insert(int index, char16_t ch);
    int Insert(int index, const char16_t* text);
    int Delete(int index, int count = 1);

    // printf-style formatting with the wide conventions: %s and %ls take a
    // char16_t string, %S and %hs a narrow (UTF-8) one, %c a char16_t and %C
    // a narrow char; %d, %i, %u, %x, %X, %o read 32 bits (also with 'l', the
    // width of a 32-bit long), 64 bits with "ll" or "I64", a pointer's width
    // with 'I'; %e, %f, %g, %E, %G, %p and %% as usual; a null string prints
    // "(null)".
    void Format(const char16_t* format, ...);
    void AppendFormat(const char16_t* format, ...);
    void FormatV(const char16_t* format, va_list args);
    void AppendFormatV(const char16_t* format, va_list args);

    // A writable buffer of at least minLength units (the text is kept and the
    // rest zero-filled); ReleaseBuffer ends the write, taking the length up to
    // the first zero unit, or newLength when given.
    char16_t* GetBuffer(int minLength = 0);
    char16_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

private:
    std::u16string _text;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char16_t* b);
CString operator+(const char16_t* a, const CString& b);
CString operator+(const CString& a, char16_t b);
CString operator+(char16_t a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char16_t* b);
bool operator==(const char16_t* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char16_t* b);
bool operator!=(const char16_t* a, const CString& b);
bool operator<(const CString& a, const CString& b);

// Simple case mapping of one code unit (no context, no expansion); units
// without a mapping come back unchanged.
char16_t FoldUpper(char16_t ch);
char16_t FoldLower(char16_t ch);
