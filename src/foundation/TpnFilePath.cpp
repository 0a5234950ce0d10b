/*
 * Builds UTF-16 paths, joins and splits them at '/', and turns them into UTF-8 for the system
 * calls that open or stat a file. A conversion error is kept in the path's error code. The open
 * routines hand back whatever the system gives, and the caller closes it.
 */
#include "foundation/TpnFilePath.h"

#include <fcntl.h>

#include "foundation/TpnPort.h"
#include "foundation/TpnWrapUnicode.h"

TpnFilePath::TpnFilePath(const TpnUtf16String& path) : TpnUtf16String(path) {}

TpnFilePath::TpnFilePath(const char16_t* units, int count) : TpnUtf16String(units, count) {}

TpnFilePath::TpnFilePath(const std::u16string& path) : TpnUtf16String(path) {}

TpnFilePath TpnFilePath::FromNative(const std::string& path)
{
    const TpnUtf8String utf8(path);
    TpnFilePath result{TpnUtf16String(utf8)};
    // An invalid native path leaves utf8 empty, so result is empty too; Fail then copies the error
    // code into result so the caller can tell it apart from an empty path.
    if (utf8.GetErrorCode() != 0)
        result.Fail(utf8.GetErrorCode());
    return result;
}

void TpnFilePath::AppendComponent(const TpnUtf16String& component)
{
    if (component.IsEmpty())
        return;
    if (IsEmpty()) {
        Assign(component);
        return;
    }
    // A separator is only added when needed, so "music" and "music/" both give "music/a.mp3" with
    // component "a.mp3".
    if (c_str()[UnitCount() - 1] != kSeparator)
        Append(TpnUtf16String(&kSeparator, 1));
    Append(component);
}

bool TpnFilePath::Split(const TpnFilePath& path, TpnUtf16String* name, TpnUtf16String* directory)
{
    if (path.IsEmpty() || (name == nullptr && directory == nullptr))
        return false;
    const std::u16string text = path.ToU16String();
    // Only the last separator counts: "/a/b.mp3" gives name "b.mp3" and directory "/a".
    const size_t separator = text.rfind(kSeparator);
    if (separator == std::u16string::npos) {
        if (name != nullptr)
            *name = path;
        if (directory != nullptr)
            *directory = TpnUtf16String(u".");
        return true;
    }
    if (name != nullptr)
        *name = TpnUtf16String(text.substr(separator + 1));
    if (directory != nullptr) {
        // The root keeps its separator: the directory of "/a.mp3" is "/".
        *directory = TpnUtf16String(text.substr(0, separator == 0 ? 1 : separator));
    }
    return true;
}

std::string TpnFilePath::ToNative() const { return utf16ToUtf8Replacing(c_str(), static_cast<size_t>(UnitCount())); }

// Appends the text as it is, with no separator: "song" + ".mp3" gives "song.mp3".
TpnFilePath operator+(const TpnFilePath& path, const TpnUtf16String& text)
{
    TpnFilePath sum(path);
    sum.Append(text);
    return sum;
}

FILE* openFileForReading(const TpnFilePath& path) { return fopen(path.ToNative().c_str(), "rb"); }

// O_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
int openFileDescriptor(const TpnFilePath& path) { return open(path.ToNative().c_str(), O_RDONLY | O_CLOEXEC); }

// Passes the UTF-16 text on; filestat converts it to UTF-8 and logs when stat() fails.
int statFilePath(const TpnFilePath& path, struct stat* buffer) { return filestat(buffer, path.c_str()); }
