#include "config/BuddyListFile.h"

int BuddyListFile::Load(const TpnFilePath& path, BuddyList& target)
{
    BuddyList scratch;
    const int result = ReadXmlFile(
        path, [&scratch](struct soap* context) { return scratch.soap_get(context, "BuddyList", nullptr) != nullptr; });
    if (result == kXmlFileLoaded)
        target.buddies = std::move(scratch.buddies);
    return result;
}
