// The document around a root element: the XML declaration and one line
// feed, the root, nothing else; and the two byte forms a reader accepts
// without being told which it gets (plain text, or gzip recognised by its
// first byte). Used by the message conversions and by the plain documents
// (peer profiles, configuration, buddy list).
#pragma once
#include <cstddef>
#include <functional>
#include <string>

struct soap;

// Runs writeRoot on a fresh output context and returns the document, gzip-
// compressed when compressed is true.
std::string writeXmlDocument(bool compressed, const std::function<void(struct soap*)>& writeRoot);

// Runs readRoot on a fresh input context over the document in bytes; false
// when the bytes do not decode or readRoot fails. Objects the reader
// allocates belong to the context unless readRoot takes them over.
[[nodiscard]] bool readXmlDocument(const unsigned char* bytes, size_t length,
                                   const std::function<bool(struct soap*)>& readRoot);
