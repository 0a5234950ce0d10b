// config.xml: the built-in configuration, the file that overrides parts of
// it, and the merge that decides which values of the file count.
//
// A value read from the file replaces the built-in one only when it differs
// from the member's unset value (what a freshly read section holds where an
// element is missing): a port of 0, an empty text or an interval of
// 4294967295 leaves the built-in value. None of these functions logs; the
// configuration manager reports their results.
#pragma once

#include "XmlBindingH.h"
#include "config/XmlFileReader.h"

namespace ConfigXmlFile {

// The values the program runs with when config.xml says nothing.
ConfigXml BuiltIn();

// Reads the file and merges it into target: a result of ReadXmlFile. Only
// kXmlFileLoaded changes target.
[[nodiscard]] int Load(ConfigXml& target, const TpnFilePath& path);

// Writes the whole configuration, every member in document order. False only
// when the file cannot be opened for writing.
[[nodiscard]] bool Save(const ConfigXml& config, const TpnFilePath& path);

// Copies the set values of source into target. The Tls file names follow
// source's TlsEnabled: with TLS off there are no files and no client
// authentication.
void MergeFrom(ConfigXml& target, const ConfigXml& source);

} // namespace ConfigXmlFile
