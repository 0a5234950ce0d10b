/*
 * Reads and writes the buddy list through the generated soap bindings: Load parses into a scratch
 * list, so the caller's list changes only on a full load, and Save builds the whole document in
 * memory before one file replacement.
 */
#include "config/BuddyListFile.h"

#include "messages/XmlDocument.h"
#include "platform/PrivateFile.h"

int BuddyListFile::Load(const TpnFilePath& path, BuddyList& target)
{
    BuddyList scratch;
    const int result = ReadXmlFile(
        path, [&scratch](struct soap* context) { return scratch.soap_get(context, "BuddyList", nullptr) != nullptr; });
    if (result == kXmlFileLoaded)
        target.buddies = std::move(scratch.buddies);
    return result;
}

int BuddyListFile::Save(const BuddyList& list, const TpnFilePath& path)
{
    const std::string document = writeXmlDocument(false, [&list](struct soap* context) {
        list.soap_serialize(context);
        // Writing into memory does not fail.
        (void)list.soap_put(context, "BuddyList", nullptr);
    });
    return PrivateFile::Replace(path.ToNative(), document);
}
