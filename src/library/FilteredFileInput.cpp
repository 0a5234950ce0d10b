/*
 * Reads the library file through a fixed buffer. refill moves the unread bytes to the front, reads
 * until the buffer is full or the file ends, and then runs filter, which collapses each three-byte
 * pattern to one byte in place. readBytes refills once fewer than three bytes remain, and until
 * the end of the file it hands out all but the last two.
 */
#include "library/FilteredFileInput.h"

#include <algorithm>
#include <cstring>


namespace {

struct FilterRule {
    unsigned char pattern[3];
    unsigned char replacement;
};

// Tried in this order at every byte.
constexpr FilterRule kRules[] = {
    {{0xEF, 0xBF, 0xBF}, '?'}, // U+FFFF
    {{0xEF, 0xBF, 0xBE}, '?'}, // U+FFFE
};
constexpr size_t kPatternSize = 3;

} // namespace

FilteredBinFileInputStream::FilteredBinFileInputStream(FILE* file) : _file(file), _maxCharSize(kPatternSize) {}

FilteredBinFileInputStream::~FilteredBinFileInputStream()
{
    if (_file)
        std::fclose(_file);
}

void FilteredBinFileInputStream::refill()
{
    std::memmove(_buffer, _buffer + _start, _available);
    _start = 0;
    while (_available < kBufferSize) {
        const size_t got = std::fread(_buffer + _available, 1, kBufferSize - _available, _file);
        if (got == 0) {
            _ended = true;
            break;
        }
        _available += got;
    }
    filter();
}

void FilteredBinFileInputStream::filter()
{
    unsigned char* bytes = _buffer + _start;
    for (size_t i = 0; i < _available; ++i) {
        for (const FilterRule& rule : kRules) {
            // The bound only matches whole patterns. Kept-back bytes are scanned again after each
            // refill, where they can now complete a pattern with new bytes; a replaced '?' can
            // never start one.
            if (i + kPatternSize <= _available && std::memcmp(bytes + i, rule.pattern, kPatternSize) == 0) {
                bytes[i] = rule.replacement;
                std::memmove(bytes + i + 1, bytes + i + kPatternSize, _available - i - kPatternSize);
                // Each match shrinks the data by two bytes, e.g. 8192 available with one match
                // leaves 8190.
                _available -= kPatternSize - 1;
                break;
            }
        }
    }
}

XMLSize_t FilteredBinFileInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    if (_available < _maxCharSize && !_ended)
        refill();
    // Until the file ends, the last bytes may begin a pattern whose rest is
    // still unread: they wait for the next refill.
    size_t copySize = _available;
    if (!_ended)
        copySize = _available >= _maxCharSize - 1 ? _available - (_maxCharSize - 1) : 0;
    copySize = std::min<size_t>(copySize, maxToRead);
    std::memcpy(toFill, _buffer + _start, copySize);
    _start += copySize;
    _available -= copySize;
    _position += copySize;
    return copySize;
}

FilteredLocalFileInputSource::FilteredLocalFileInputSource(const TpnFilePath& path)
    : InputSource(path.ToU16String().c_str()), _path(path)
{
}

xercesc::BinInputStream* FilteredLocalFileInputSource::makeStream() const
{
    FILE* file = openFileForReading(_path);
    if (!file)
        return nullptr;
    // The caller takes ownership of the new stream, which closes the file.
    return new FilteredBinFileInputStream(file);
}
