// One binding context (the runtime's serialisation state) for one
// conversion, with the settings every document of this system needs: no
// namespace table (so no document declares a namespace), plain XML without
// any envelope or id/href references, and memory as the stream.
#pragma once
#include <string>
#include <string_view>

struct soap;

class XmlContext {
public:
    XmlContext(const XmlContext&) = delete;
    XmlContext& operator=(const XmlContext&) = delete;
    ~XmlContext();

    // Output appended to *out; gzip-compressed (level 6, the runtime's own
    // 10-byte header) when compress is true.
    XmlContext(std::string* out, bool compress);
    // Input from document, which must outlive the context.
    explicit XmlContext(std::string_view document);

    struct soap* get() const { return _context; }

private:
    struct soap* _context;
    std::string_view _input;
};
