#include "messages/XmlContext.h"

#include <algorithm>
#include <cstring>

#include "XmlBindingH.h"

namespace {

int appendOutput(struct soap* context, const char* bytes, size_t length) {
    static_cast<std::string*>(context->user)->append(bytes, length);
    return SOAP_OK;
}

size_t readInput(struct soap* context, char* buffer, size_t capacity) {
    auto* input = static_cast<std::string_view*>(context->user);
    const size_t count = std::min(capacity, input->size());
    std::memcpy(buffer, input->data(), count);
    input->remove_prefix(count);
    return count;
}

constexpr unsigned short kCompressionLevel = 6;

}  // namespace

// The runtime's namespace table (it links against this name), empty: names
// carry no prefix and no document declares a namespace.
Namespace namespaces[] = {{nullptr, nullptr, nullptr, nullptr}};

XmlContext::XmlContext(std::string* out, bool compress)
    : _context(soap_new1(SOAP_XML_TREE | SOAP_ENC_PLAIN | (compress ? SOAP_ENC_ZLIB : 0))) {
    soap_set_namespaces(_context, namespaces);
    _context->z_level = kCompressionLevel;
    _context->user = out;
    _context->fsend = appendOutput;
}

// Characters come to the text readers as UTF-8 (see XmlTextDecoding.h).
XmlContext::XmlContext(std::string_view document)
    : _context(soap_new1(SOAP_XML_TREE | SOAP_ENC_PLAIN | SOAP_C_UTFSTRING)), _input(document) {
    soap_set_namespaces(_context, namespaces);
    _context->user = &_input;
    _context->frecv = readInput;
}

XmlContext::~XmlContext() {
    soap_destroy(_context);
    soap_end(_context);
    soap_free(_context);
}
