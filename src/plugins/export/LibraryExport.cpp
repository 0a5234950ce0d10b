/*
 * Writes the library's file list. Export fingerprints every name with ListDigest and, unless
 * forced, skips writing when that fingerprint equals the last one written. Otherwise write streams
 * the header and each translated name through a ReplacementFile. Only a committed write updates
 * _written, _lastDigest and _lastExportTime, so IsDue and the next comparison always refer to the
 * last file that reached the disk.
 */
#include "plugins/export/LibraryExport.h"

#include <cstdio>
#include <ctime>

#include "plugins/export/ReplacementFile.h"

namespace library_export {
namespace {

// Counts UTF-16 units up to the NUL; a null name gives 0, so a record without a name counts as an
// empty one.
size_t lengthOf(const char16_t* name)
{
    size_t length = 0;
    if (name)
        while (name[length])
            ++length;
    return length;
}

// UTF-8 encoding in 1 to 4 bytes by range; for example U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29
// = 0xA9.
void appendCodePoint(std::string& text, uint32_t point)
{
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

int64_t SystemClock::NowSeconds() const
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool Utf8Names::Translate(const char16_t* name, size_t length, std::string& written)
{
    written.clear();
    for (size_t i = 0; i < length; ++i) {
        const uint32_t unit = name[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, written as 4 bytes.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
            appendCodePoint(written, 0x10000 + ((unit - 0xD800) << 10) + (name[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            appendCodePoint(written, 0xFFFD);
        } else {
            appendCodePoint(written, unit);
        }
    }
    // Always true, so with this translator only empty or overlong names go unlisted.
    return true;
}

LibraryExporter::LibraryExporter(std::string path, const Clock& clock, NameTranslator& translator)
    : _path(std::move(path)), _clock(clock), _translator(translator)
{
}

bool LibraryExporter::IsDue() const
{
    // A failed write leaves _lastExportTime as it was, so a failed export stays due on the next
    // tick.
    return _clock.NowSeconds() - _lastExportTime >= kMinimumInterval;
}

bool LibraryExporter::Export(const NameList& names, bool force)
{
    // The digest covers every record, skipped ones included, and the names as the library gives
    // them, not their translated form.
    ListDigest digest;
    for (size_t i = 0; i < names.count; ++i) {
        const char16_t* name = names.Name(i);
        digest.AddName(name, lengthOf(name));
    }
    // The unchanged case does not refresh _lastExportTime, so IsDue stays true and each later tick
    // queries and digests again.
    if (!force && _written && digest == _lastDigest)
        return true;
    if (!write(names))
        return false;
    _written = true;
    _lastDigest = digest;
    _lastExportTime = _clock.NowSeconds();
    return true;
}

bool LibraryExporter::write(const NameList& names)
{
    ReplacementFile file(_path);
    if (!file.Open())
        return false;
    char header[32];
    // The count is every record, listed or not; "# " plus 20 digits plus " files\r\n" still fits
    // the 32 bytes.
    const int headerLength = std::snprintf(header, sizeof header, "# %zu files\r\n", names.count);
    if (!file.Append(header, static_cast<size_t>(headerLength)))
        return false;
    std::string written;
    // Must come before the first Translate of this listing, so that no cached file-system answer
    // from the previous export is reused.
    _translator.StartListing();
    for (size_t i = 0; i < names.count; ++i) {
        const char16_t* name = names.Name(i);
        const size_t length = lengthOf(name);
        if (length == 0 || !_translator.Translate(name, length, written) || written.empty() ||
            written.size() > kMaximumWrittenName)
            continue;
        written += "\r\n";
        // Returning here destroys file, which drops the temporary copy and leaves the previous
        // export in place.
        if (!file.Append(written.data(), written.size()))
            return false;
    }
    return file.Commit();
}

}  // namespace library_export
