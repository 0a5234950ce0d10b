// Until the container readers are linked in, files are shared on their
// extension alone, without music information.
#include "library/TagReaders.h"

namespace {

class FileOnlyReaders : public TagReaders {
public:
    bool ReadMp4(XFile&, const TpnFilePath&) override { return true; }
    bool ReadMp3(XFile&, const TpnFilePath&) override { return true; }
    bool ReadWma(XFile&, const TpnFilePath&) override { return true; }
};

} // namespace

TagReaders& DefaultTagReaders()
{
    static FileOnlyReaders readers;
    return readers;
}
