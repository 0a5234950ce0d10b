/*
 * Splits separated narrow text into pieces and gives the value of a hexadecimal digit; both work
 * on plain chars with no locale, so any byte outside the separator, or outside 0-9, a-f and A-F,
 * passes through or gives -1.
 */
#include "foundation/StringUtils.h"

#include "foundation/TpnLog.h"

void splitString(const char* s, char separator, std::vector<std::string>& pieces)
{
    if (s == nullptr)
        s = "";
    TPN_ASSERT(*s);
    // Trace ",a,,b,": the leading comma is skipped, then the loop gives "a", "" and "b", and the
    // trailing comma ends it with no fourth piece. A null or empty text logs the assertion and
    // adds nothing.
    if (*s == separator)
        ++s;
    while (*s != '\0') {
        const char* end = s;
        while (*end != '\0' && *end != separator)
            ++end;
        pieces.emplace_back(s, end);
        if (*end == '\0')
            return;
        s = end + 1;
    }
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
