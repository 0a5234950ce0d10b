/*
 * Formats with sqlite3_vmprintf, copies the result into a std::string and frees SQLite's buffer.
 */
#include "library/SqlText.h"

#include <cstdarg>

#include <sqlite3.h>

std::string SqlText(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* text = sqlite3_vmprintf(format, arguments);
    va_end(arguments);
    std::string result = text ? text : "";
    sqlite3_free(text);
    return result;
}
