/*
 * Turns a message into document bytes, and bytes back into a parsed message, through a fresh
 * XmlContext for each call. writeXmlDocument lets the caller's callback write the root between the
 * start and end of sending. readXmlDocument inflates gzip input recognised by its first byte, or
 * cuts text at its first zero byte. It then filters the text with stripPrefixesAndAttributes and
 * hands a reading context to the callback.
 */
#include "messages/XmlDocument.h"

#include <cstring>

#include "XmlBindingH.h"
#include "messages/GzipReader.h"
#include "messages/XmlContext.h"
#include "messages/XmlInputFilter.h"

std::string writeXmlDocument(bool compressed, const std::function<void(struct soap*)>& writeRoot) {
    std::string out;
    XmlContext context(&out, compressed);
    // Writing into memory cannot fail; the runtime's result is not consulted.
    if (soap_begin_send(context.get()) == SOAP_OK) {
        writeRoot(context.get());
        (void)soap_end_send(context.get());
    }
    return out;
}

bool readXmlDocument(const unsigned char* bytes, size_t length, const std::function<bool(struct soap*)>& readRoot) {
    if (bytes == nullptr || length == 0) {
        return false;
    }
    std::string document;
    if (bytes[0] == GzipReader::kMagic0) {
        if (!GzipReader::Inflate(bytes, length, document)) {
            return false;
        }
    } else {
        // The text form ends with a zero byte; the document ends there.
        const char* text = reinterpret_cast<const char*>(bytes);
        // Input without a zero byte is used whole, up to length.
        document.assign(text, strnlen(text, length));
    }
    const std::optional<std::string> filtered = stripPrefixesAndAttributes(document);
    if (!filtered) {
        return false;
    }
    // The context reads from the filtered string, which lives until the function returns and so
    // outlasts it.
    XmlContext context(*filtered);
    return soap_begin_recv(context.get()) == SOAP_OK && readRoot(context.get());
}
