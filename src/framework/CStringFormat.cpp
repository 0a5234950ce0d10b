// CString's printf-style formatting over char16_t formats.
//
// Numbers are rendered by the C library's snprintf from a rebuilt narrow
// conversion (their text is ASCII); strings and characters are padded here so
// that UTF-16 text passes through unit for unit.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "framework/CString.h"
#include "framework/TextConversion.h"

namespace {

// Argument width picked by the length modifiers: Default (32 bits) with none, one 'l' or "I32";
// Short for 'h' and Char for "hh"; Long64 for "ll" or "I64"; Pointer for 'I', 'z' or 't'.
enum class ArgumentSize { Default, Short, Char, Long64, Pointer };

// One parsed conversion. A width or precision of -1 means none was given; the flags are kept as
// narrow characters so NarrowSpec can copy them.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    ArgumentSize size = ArgumentSize::Default;
    bool wideByLength = false;   // 'l' on s or c
    bool narrowByLength = false; // 'h' on s or c
    char16_t type = 0;
};

bool IsFlag(char16_t ch)
{
    return ch == u'-' || ch == u'+' || ch == u' ' || ch == u'#' || ch == u'0';
}

int ReadNumber(const char16_t*& p)
{
    int value = 0;
    // Digits are consumed until a non-digit, but once the value reaches 100000000 later digits are
    // skipped to avoid overflow. For example, "1234567890" gives 123456789.
    while (*p >= u'0' && *p <= u'9') {
        if (value < 100000000)
            value = value * 10 + (*p - u'0');
        ++p;
    }
    return value;
}

// Parses after '%'; p ends on the type character (or the terminating zero).
Conversion Parse(const char16_t*& p, va_list& args)
{
    Conversion c;
    while (IsFlag(*p))
        c.flags.push_back(static_cast<char>(*p++));
    if (*p == u'*') {
        ++p;
        // A negative '*' width means left alignment. For example, -6 adds '-' and gives width 6.
        c.width = va_arg(args, int);
        if (c.width < 0) {
            c.flags.push_back('-');
            c.width = -c.width;
        }
    } else if (*p >= u'0' && *p <= u'9') {
        c.width = ReadNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            ++p;
            // A negative '*' precision stays negative and later counts as no precision, because
            // each use checks for >= 0.
            c.precision = va_arg(args, int);
        } else {
            c.precision = ReadNumber(p);
        }
    }
    for (;;) {
        if (*p == u'h') {
            // Each 'h' toggles between Short and Char: "h" is Short, "hh" is Char, and "hhh" is
            // Short again.
            c.size = c.size == ArgumentSize::Short ? ArgumentSize::Char : ArgumentSize::Short;
            c.narrowByLength = true;
            ++p;
        } else if (*p == u'l') {
            // One 'l' is a 32-bit long; "ll" is 64 bits.
            if (c.wideByLength)
                c.size = ArgumentSize::Long64;
            // The flag also marks 'l' on s, S, c or C as wide; a second 'l' makes the integer 64
            // bits.
            c.wideByLength = true;
            ++p;
        } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
            c.size = ArgumentSize::Long64;
            p += 3;
        } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
            c.size = ArgumentSize::Default;
            p += 3;
        } else if (*p == u'I' || *p == u'z' || *p == u't') {
            c.size = ArgumentSize::Pointer;
            ++p;
        } else {
            break;
        }
    }
    // The type is whatever character stopped the modifier loop, which is 0 when the format ends
    // mid-conversion.
    c.type = *p;
    return c;
}

void Pad(std::u16string& out, const Conversion& c, std::u16string_view body)
{
    // Only '-' matters for text. Example: width 5 with body "ab" gives three spaces before it, or
    // after it with '-'; the '0' flag is ignored.
    const bool left = c.flags.find('-') != std::string::npos;
    const size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
    const size_t fill = width > body.size() ? width - body.size() : 0;
    if (!left)
        out.append(fill, u' ');
    out.append(body);
    if (left)
        out.append(fill, u' ');
}

std::string NarrowSpec(const Conversion& c, const char* length, char type)
{
    // Example: flags "-", width 8, precision 2, length "ll" and type 'd' give "%-8.2lld".
    std::string spec = "%" + c.flags;
    if (c.width >= 0)
        spec += std::to_string(c.width);
    if (c.precision >= 0)
        spec += "." + std::to_string(c.precision);
    return spec + length + type;
}

// The spec is rebuilt by NarrowSpec from a parsed conversion whose argument
// type the caller chose to match it, so the unchecked format is safe here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void AppendNumber(std::u16string& out, const std::string& spec, T value)
{
    char buffer[512];
    // Output is cut at 511 characters by the buffer. Each byte is widened on its own, which holds
    // for the ASCII text that numbers produce.
    const int written = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (written > 0)
        for (int i = 0; i < written && i < static_cast<int>(sizeof buffer) - 1; ++i)
            out.push_back(static_cast<unsigned char>(buffer[i]));
}
#pragma GCC diagnostic pop

void AppendInteger(std::u16string& out, const Conversion& c, va_list& args)
{
    // 'i' becomes 'd' for the rebuilt spec; only 'd' is signed, while u, x, X and o read unsigned
    // values.
    const char type = static_cast<char>(c.type == u'i' ? u'd' : c.type);
    const bool isSigned = type == 'd';
    switch (c.size) {
    case ArgumentSize::Long64:
    case ArgumentSize::Pointer:
        if (isSigned)
            AppendNumber(out, NarrowSpec(c, "ll", type), static_cast<long long>(va_arg(args, int64_t)));
        else
            AppendNumber(out, NarrowSpec(c, "ll", type), static_cast<unsigned long long>(va_arg(args, uint64_t)));
        break;
    case ArgumentSize::Short:
        // Short and char arguments arrive promoted to int; the "h" or "hh" in the spec makes
        // snprintf narrow the value when printing.
        AppendNumber(out, NarrowSpec(c, "h", type), va_arg(args, int));
        break;
    case ArgumentSize::Char:
        AppendNumber(out, NarrowSpec(c, "hh", type), va_arg(args, int));
        break;
    case ArgumentSize::Default:
        if (isSigned)
            AppendNumber(out, NarrowSpec(c, "", type), va_arg(args, int32_t));
        else
            AppendNumber(out, NarrowSpec(c, "", type), va_arg(args, uint32_t));
        break;
    }
}

void AppendText(std::u16string& out, const Conversion& c, bool narrow, va_list& args)
{
    std::u16string text;
    if (narrow) {
        const char* value = va_arg(args, const char*);
        // Narrow text is converted from UTF-8; a null pointer of either kind prints "(null)".
        text = value ? NarrowToUtf16(value) : u"(null)";
    } else {
        const char16_t* value = va_arg(args, const char16_t*);
        text = value ? std::u16string(value) : u"(null)";
    }
    // Precision limits the text in code units. Example: "%.3s" of "abcdef" gives "abc", and a null
    // string gives "(nu".
    if (c.precision >= 0 && static_cast<size_t>(c.precision) < text.size())
        text.resize(static_cast<size_t>(c.precision));
    Pad(out, c, text);
}

void AppendCharacter(std::u16string& out, const Conversion& c, bool narrow, va_list& args)
{
    // A character argument arrives promoted to int, for char and char16_t alike.
    const int value = va_arg(args, int);
    std::u16string text;
    if (narrow) {
        const char byte = static_cast<char>(value);
        text = NarrowToUtf16(&byte, 1);
    } else {
        text.push_back(static_cast<char16_t>(value));
    }
    Pad(out, c, text);
}

} // namespace

void CString::AppendFormatV(const char16_t* format, va_list original)
{
    if (!format)
        return;
    va_list args;
    // Works on a copy, so the caller's va_list is left unchanged by the va_arg calls below.
    va_copy(args, original);
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            _text.push_back(*p);
            continue;
        }
        ++p;
        // "%%" prints one '%' and reads no argument.
        if (*p == u'%') {
            _text.push_back(u'%');
            continue;
        }
        // Parse reads any '*' arguments and leaves p on the type character, so the loop's ++p
        // continues after the conversion.
        const Conversion c = Parse(p, args);
        switch (c.type) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            AppendInteger(_text, c, args);
            break;
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G':
            AppendNumber(_text, NarrowSpec(c, "", static_cast<char>(c.type)), va_arg(args, double));
            break;
        case u'p':
            AppendNumber(_text, NarrowSpec(c, "", 'p'), va_arg(args, void*));
            break;
        case u's':
            AppendText(_text, c, c.narrowByLength, args);
            break;
        case u'S':
            // %S and %C are narrow unless 'l' is given, the reverse of %s and %c.
            AppendText(_text, c, !c.wideByLength, args);
            break;
        case u'c':
            AppendCharacter(_text, c, c.narrowByLength, args);
            break;
        case u'C':
            AppendCharacter(_text, c, !c.wideByLength, args);
            break;
        default:
            // An unknown or truncated conversion is copied as written; no
            // argument is consumed for it.
            if (c.type == 0) {
                // The format ended inside a conversion, so nothing more is written.
                va_end(args);
                return;
            }
            _text.push_back(c.type);
            break;
        }
    }
    va_end(args);
}
