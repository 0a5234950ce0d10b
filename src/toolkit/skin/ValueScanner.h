// A cursor over a property value that reads numbers and words the way the
// skin's value formats ("%i %i %i", "%ld,%ld,%ld,%ld", "%[^,], %ld, %s")
// read them: a failed conversion stops the reading and leaves the later
// fields at their defaults. Numbers beyond 32 bits saturate.
#pragma once

#include <cstdint>
#include <string>

class WtpValueScanner {
public:
    explicit WtpValueScanner(const std::u16string& text) : m_text(text) {}

    // Any run of white space, including none (a blank in a format).
    void SkipSpace();
    // One exact character (a literal in a format); false when another follows.
    bool Literal(char16_t ch);
    // A signed number after white space: with autoBase "0x" reads hex and a
    // leading 0 octal (%i), else decimal (%d, %ld).
    bool Number(int32_t& value, bool autoBase);
    // Up to maxLength characters other than stop (at least one).
    bool Until(char16_t stop, size_t maxLength, std::u16string& out);
    // A word after white space: up to maxLength characters other than white
    // space (at least one).
    bool Word(size_t maxLength, std::u16string& out);

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char16_t Peek() const { return m_text[m_pos]; }

    const std::u16string& m_text;
    size_t m_pos = 0;
};
