// Reads one of the program's own XML documents (config.xml, buddies.xml)
// from a file.
#pragma once

#include <functional>

#include "foundation/TpnFilePath.h"

struct soap;

// Results of reading a document file.
inline constexpr int kXmlFileNotOpened = 0;
inline constexpr int kXmlFileLoaded = 1;
inline constexpr int kXmlFileNotRead = 254;

// Runs readRoot over the file's document. kXmlFileNotOpened when the file
// cannot be opened, kXmlFileNotRead when it cannot be read or readRoot fails.
[[nodiscard]] int ReadXmlFile(const TpnFilePath& path, const std::function<bool(struct soap*)>& readRoot);
