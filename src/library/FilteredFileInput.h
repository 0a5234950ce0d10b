// The library file as the parser reads it: the UTF-8 forms of the
// noncharacters U+FFFF and U+FFFE, which a player may leave in a name but
// which no XML parser accepts, are replaced by '?' on the way in. The filter
// works in place in one 8192-byte buffer and always keeps the last bytes of
// a read back until the next refill, so a sequence split between two reads
// of the file is still replaced.
#pragma once

#include <cstdint>
#include <cstdio>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include "foundation/TpnFilePath.h"

class FilteredBinFileInputStream : public xercesc::BinInputStream {
public:
    static constexpr size_t kBufferSize = 8192;

    // Takes the open file and closes it.
    explicit FilteredBinFileInputStream(FILE* file);
    ~FilteredBinFileInputStream() override;

    XMLFilePos curPos() const override { return _position; }
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    const XMLCh* getContentType() const override { return nullptr; }

private:
    void refill();
    // Replaces every whole pattern among the available bytes.
    void filter();

    FILE* _file;
    unsigned char _buffer[kBufferSize];
    size_t _start = 0;
    size_t _available = 0;
    bool _ended = false;
    XMLFilePos _position = 0;
    size_t _maxCharSize;
};

class FilteredLocalFileInputSource : public xercesc::InputSource {
public:
    explicit FilteredLocalFileInputSource(const TpnFilePath& path);
    // Null when the file cannot be opened.
    xercesc::BinInputStream* makeStream() const override;

private:
    TpnFilePath _path;
};
