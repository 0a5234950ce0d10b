/*
 * Rewrites an incoming document in one pass, with stripPrefixesAndAttributes driving it and each
 * helper handling one construct and reporting where it ends. Text between tags is copied after its
 * character references are checked. Declarations, comments, CDATA sections and other "<!"
 * constructs are copied as they stand. Each start or end tag is rebuilt from its local name alone,
 * keeping a self-closing '/'. A malformed reference anywhere empties the result, while an
 * unterminated tag or construct is copied through to the end for the reader to refuse.
 */
#include "messages/XmlInputFilter.h"

#include <charconv>

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes. The only caller passes code points from U+10000 to
// U+10FFFF, which take the last branch: U+1F600 gives F0 9F 98 80.
void appendUtf8(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Copies character data; false for a malformed character reference. The
// runtime misreads a reference beyond U+FFFF (it keeps the ';') and one
// beyond Unicode, so the first kind is replaced by the character's UTF-8,
// which the text reader treats the same way, and the second is refused.
bool appendCharacterData(std::string_view text, std::string& out) {
    // position marks the first byte of text not yet copied; each reference found moves it past
    // that reference's ';'.
    size_t position = 0;
    for (size_t reference = text.find("&#"); reference != std::string_view::npos;
         reference = text.find("&#", position)) {
        // Checked against the size so that a text ending in "&#" reads no byte past its end.
        const bool hex = reference + 2 < text.size() && (text[reference + 2] == 'x' || text[reference + 2] == 'X');
        const char* const digits = text.data() + reference + (hex ? 3 : 2);
        const char* const textEnd = text.data() + text.size();
        uint32_t codePoint = 0;
        // Parses the digits in base 16 or 10. No digits at all, as in "&#;" or "&#x;", or a value
        // that overflows 32 bits, comes back as an error.
        const auto [end, error] = std::from_chars(digits, textEnd, codePoint, hex ? 16 : 10);
        // Also refused: a reference whose digits are not followed directly by ';', such as "&#65 "
        // or "&#65" at the end of the text, and a value above U+10FFFF.
        if (error != std::errc() || end == textEnd || *end != ';' || codePoint > 0x10FFFF) {
            return false;
        }
        const size_t next = static_cast<size_t>(end - text.data()) + 1;
        // "a&#128512;b" becomes "a", then the bytes F0 9F 98 80, then "b". "a&#233;b" is copied as
        // it stands, reference included. Named references such as "&amp;" never match "&#" and
        // pass untouched.
        if (codePoint > 0xFFFF) {
            out.append(text.substr(position, reference - position));
            appendUtf8(codePoint, out);
        } else {
            out.append(text.substr(position, next - position));
        }
        position = next;
    }
    out.append(text.substr(position));
    return true;
}

bool isNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// Takes the part after the last colon, so "a:b" and "x:y:b" both give "b"; a name without a colon
// is kept whole.
std::string_view localName(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Copies a construct that ends with terminator unchanged; returns the
// position after it, or npos (everything copied) when it never ends.
size_t copyThrough(std::string_view document, size_t start, std::string_view terminator, std::string& out) {
    const size_t end = document.find(terminator, start);
    const size_t stop = end == std::string_view::npos ? document.size() : end + terminator.size();
    out.append(document.substr(start, stop - start));
    // npos is at least the document's size, so returning it ends the caller's loop.
    return end == std::string_view::npos ? std::string_view::npos : stop;
}

// Finds the '>' closing a start tag, skipping quoted attribute values.
size_t findTagEnd(std::string_view document, size_t position) {
    // quote holds the quote character of an open attribute value, so in <a t="x>y"> the '>' inside
    // the quotes is passed over.
    char quote = 0;
    for (; position < document.size(); ++position) {
        const char c = document[position];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return position;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> stripPrefixesAndAttributes(std::string_view document) {
    std::string out;
    // Each rewrite keeps or shortens what it copies, so this one reservation covers the whole
    // output.
    out.reserve(document.size());
    size_t position = 0;
    while (position < document.size()) {
        const size_t open = document.find('<', position);
        if (open == std::string_view::npos) {
            if (!appendCharacterData(document.substr(position), out)) {
                return std::nullopt;
            }
            break;
        }
        if (!appendCharacterData(document.substr(position, open - position), out)) {
            return std::nullopt;
        }
        const std::string_view rest = document.substr(open);
        // The longer prefixes are tested before the bare "<!". Otherwise a comment or CDATA
        // section would be cut at its first '>'.
        if (rest.starts_with("<?")) {
            position = copyThrough(document, open, "?>", out);
        } else if (rest.starts_with("<!--")) {
            position = copyThrough(document, open, "-->", out);
        } else if (rest.starts_with("<![CDATA[")) {
            position = copyThrough(document, open, "]]>", out);
        } else if (rest.starts_with("<!")) {
            position = copyThrough(document, open, ">", out);
        } else {
            // "<ns:fileId xsi:type='t'>" becomes "<fileId>" and "</ns:fileId >" becomes
            // "</fileId>". The name runs up to the first space, tab, line break, '/' or '>'.
            const bool isEndTag = rest.starts_with("</");
            const size_t nameStart = open + (isEndTag ? 2 : 1);
            size_t nameEnd = nameStart;
            while (nameEnd < document.size() && !isNameEnd(document[nameEnd])) {
                ++nameEnd;
            }
            const size_t close = findTagEnd(document, nameEnd);
            if (close == std::string_view::npos) {
                // Unterminated tag: leave it for the reader to refuse.
                out.append(rest);
                break;
            }
            out.append(isEndTag ? "</" : "<");
            out.append(localName(document.substr(nameStart, nameEnd - nameStart)));
            // The character just before '>' decides the self-closing form, so "<a:b x='1'/>" gives
            // "<b/>". An end tag always closes with '>'.
            out.append(!isEndTag && document[close - 1] == '/' ? "/>" : ">");
            position = close + 1;
        }
    }
    return out;
}
