// The container readers of the tag-reading library.
#include "library/MediaFileParser.h"
#include "library/TagReaders.h"

namespace {

// Forwards each container to its parser and returns the parser's result unchanged.
class ContainerReaders : public TagReaders {
public:
    bool ReadMp4(XFile& file, const TpnFilePath& path) override { return ParseMp4File(file, path); }
    bool ReadMp3(XFile& file, const TpnFilePath& path) override { return ParseMp3File(file, path); }
    bool ReadWma(XFile& file, const TpnFilePath& path) override { return ParseWmaFile(file, path); }
};

} // namespace

// Built on the first call and shared by every later caller.
TagReaders& DefaultTagReaders()
{
    static ContainerReaders readers;
    return readers;
}
