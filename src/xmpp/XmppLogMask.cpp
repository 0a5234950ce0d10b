#include "xmpp/XmppLogMask.h"

#include <cstring>

namespace {

constexpr const char* kSecretElements[] = {"password", "auth", "response"};
constexpr const char* kMask = "***";

// True when `text` at `at` opens element `name`: "<name" followed by '>',
// '/' or white space (so <authzid> is not <auth>).
bool opensElement(const std::string& text, size_t at, const char* name)
{
    const size_t length = std::strlen(name);
    if (text.compare(at + 1, length, name) != 0)
        return false;
    const size_t next = at + 1 + length;
    return next < text.size() && std::strchr("> \t\r\n/", text[next]) != nullptr;
}

} // namespace

std::string maskXmppSecrets(const std::string& line)
{
    std::string masked;
    masked.reserve(line.size());
    size_t at = 0;
    while (at < line.size()) {
        const size_t open = line.find('<', at);
        if (open == std::string::npos)
            break;
        const char* secret = nullptr;
        for (const char* name : kSecretElements) {
            if (opensElement(line, open, name))
                secret = name;
        }
        const size_t tagEnd = secret ? line.find('>', open) : std::string::npos;
        if (tagEnd == std::string::npos || line[tagEnd - 1] == '/') {
            // Not a secret, an empty element, or a start tag cut off.
            const size_t copyTo = tagEnd == std::string::npos ? open + 1 : tagEnd + 1;
            masked.append(line, at, copyTo - at);
            at = copyTo;
            continue;
        }
        masked.append(line, at, tagEnd + 1 - at);
        const size_t close = line.find(std::string("</") + secret, tagEnd + 1);
        if (close == std::string::npos) {
            masked += kMask;
            return masked;
        }
        if (close > tagEnd + 1)
            masked += kMask;
        at = close;
        // The end tag is copied by the next round, as text that is no secret.
        masked += "</";
        at += 2;
    }
    masked.append(line, at, std::string::npos);
    return masked;
}
