#include "messages/XmlTextDecoding.h"

#include "foundation/TpnWrapUnicode.h"

std::string decodeXmlText(const std::string& utf8Characters) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8Characters.data());
    const size_t size = utf8Characters.size();
    std::string asBytes;
    asBytes.reserve(size);
    for (size_t i = 0; i < size;) {
        char32_t codePoint = 0;
        const int length = decodeUtf8Sequence(bytes + i, size - i, &codePoint);
        if (length <= 0 || codePoint > 0xFF) {
            // Not UTF-8 at all (kept as it came) or a character beyond
            // Latin-1: the characters are the text.
            return utf8Characters;
        }
        asBytes.push_back(static_cast<char>(codePoint));
        i += static_cast<size_t>(length);
    }
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(asBytes.data()), static_cast<int>(asBytes.size()))) {
        return utf8Characters;
    }
    return asBytes;
}
