/*
 * Reads a whole file into memory and passes it to the XML reader. A file that cannot be opened
 * gives kXmlFileNotOpened; a read or parse failure gives kXmlFileNotRead.
 */
#include "config/XmlFileReader.h"

#include <cstdio>
#include <string>

#include "messages/XmlDocument.h"

int ReadXmlFile(const TpnFilePath& path, const std::function<bool(struct soap*)>& readRoot)
{
    FILE* file = openFileForReading(path);
    if (!file)
        return kXmlFileNotOpened;
    std::string contents;
    char buffer[8192];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, count);
    // Both a read error and the end of the file end the loop, so ferror is what tells them apart.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed)
        return kXmlFileNotRead;
    const bool read = readXmlDocument(reinterpret_cast<const unsigned char*>(contents.data()), contents.size(),
                                      readRoot);
    return read ? kXmlFileLoaded : kXmlFileNotRead;
}
