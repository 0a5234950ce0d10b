// A pass over an incoming document before the binding reads it.
//
// The binding's reader knows no namespaces and no attributes: an element
// "ns:fileId" is the member "fileId", and xsi:type, xsi:nil or any other
// attribute changes nothing (the type of every element follows from its
// place). Rather than teach the runtime both, every start and end tag is
// rewritten to its local name without attributes. Declarations, comments
// and CDATA sections pass unchanged; so does character data, except for
// references beyond U+FFFF (see the .cpp).
#pragma once
#include <optional>
#include <string>
#include <string_view>

// Empty for a document with a malformed character reference.
std::optional<std::string> stripPrefixesAndAttributes(std::string_view document);
