#include "foundation/StringUtils.h"

#include "foundation/TpnLog.h"

void splitString(const char* s, char separator, std::vector<std::string>& pieces)
{
    if (s == nullptr)
        s = "";
    TPN_ASSERT(*s);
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
