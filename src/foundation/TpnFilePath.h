// File-system paths and the routines that open what they name.
//
// A path is held as UTF-16 with '/' between components; ToNative() gives the
// UTF-8 bytes the system calls take.
#pragma once

#include <cstdio>
#include <string>

#include <sys/stat.h>

#include "foundation/TpnString.h"

class TpnFilePath : public TpnUtf16String {
public:
    static constexpr char16_t kSeparator = u'/';

    TpnFilePath() = default;
    TpnFilePath(const TpnUtf16String& path);
    TpnFilePath(const char16_t* units, int count = -1);
    TpnFilePath(const std::u16string& path);
    // A path as the system names it (UTF-8); invalid UTF-8 gives an empty path.
    static TpnFilePath FromNative(const std::string& path);

    // Adds a separator (unless the path already ends with one) and the
    // component. An empty component changes nothing; an empty path becomes
    // the component.
    void AppendComponent(const TpnUtf16String& component);

    // Cuts path at its last separator into name (after it) and directory
    // (before it; "/" for a path whose only separator leads, "." for a path
    // without one). False when path is empty or neither output is asked for.
    static bool Split(const TpnFilePath& path, TpnUtf16String* name, TpnUtf16String* directory);

    // The path as UTF-8 for open(), fopen() and stat().
    std::string ToNative() const;

    friend TpnFilePath operator+(const TpnFilePath& path, const TpnUtf16String& text);
};

// Opens the file for binary reading ("rb"); nullptr on failure. The caller closes it.
[[nodiscard]] FILE* openFileForReading(const TpnFilePath& path);
// Opens the file read-only; the descriptor or -1. The caller closes it.
[[nodiscard]] int openFileDescriptor(const TpnFilePath& path);
// filestat() on the path: 0 and a filled buffer, or -1.
[[nodiscard]] int statFilePath(const TpnFilePath& path, struct stat* buffer);
