// Serializers of the two text types of the binding (declared "extern" in
// XmlBinding.gsoap.h, so the generator leaves them to us).
//
// Writing: every byte from 0x80 up travels as a decimal character reference
// of the byte's own value, so documents are plain ASCII and a two-byte UTF-8
// character becomes two references; a line feed is "&#xA;"; an empty text is
// a start tag directly followed by its end tag. Peers of older builds read
// exactly this form.
//
// Reading: see XmlTextDecoding.h for how references and raw UTF-8 become
// bytes. The message name reader takes the element whatever its name: the
// first child of a message is always its name.
#include <cstdio>
#include <string>

#include "XmlBindingH.h"
#include "messages/XmlTextDecoding.h"

namespace {

int sendText(struct soap* context, const std::string& text) {
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* escape = nullptr;
        char reference[8];
        switch (c) {
        case '&': escape = "&amp;"; break;
        case '<': escape = "&lt;"; break;
        case '>': escape = "&gt;"; break;
        case '\r': escape = "&#xD;"; break;
        case '\n': escape = "&#xA;"; break;
        default:
            if (c >= 0x80) {
                std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(c));
                escape = reference;
            }
            break;
        }
        if (escape == nullptr) {
            continue;
        }
        if (soap_send_raw(context, run, static_cast<size_t>(p - run)) || soap_send(context, escape)) {
            return context->error;
        }
        run = p + 1;
    }
    return soap_send_raw(context, run, static_cast<size_t>(end - run));
}

int outText(struct soap* context, const char* tag, const std::string* text) {
    // Written by hand rather than through the runtime's element calls, which
    // would close an empty element as "<tag/>".
    if (soap_send(context, "<") || soap_send(context, tag) || soap_send(context, ">") || sendText(context, *text) ||
        soap_send(context, "</") || soap_send(context, tag) || soap_send(context, ">")) {
        return context->error;
    }
    return SOAP_OK;
}

std::string* inText(struct soap* context, const char* tag, std::string* text) {
    if (soap_element_begin_in(context, tag, 1, nullptr)) {
        return nullptr;
    }
    if (text == nullptr) {
        text = soap_new_std__string(context);
        if (text == nullptr) {
            context->error = SOAP_EOM;
            return nullptr;
        }
    }
    if (!context->body) {
        text->clear();
        return text;
    }
    const char* content = soap_string_in(context, 1, 0, -1, nullptr);
    if (content == nullptr) {
        return nullptr;
    }
    *text = decodeXmlText(content);
    if (soap_element_end_in(context, tag)) {
        return nullptr;
    }
    return text;
}

}  // namespace

int soap_out_TpnText(struct soap* context, const char* tag, int, const std::string* text, const char*) {
    return outText(context, tag, text);
}

int soap_out_TpnMessageName(struct soap* context, const char* tag, int, const std::string* text, const char*) {
    return outText(context, tag, text);
}

std::string* soap_in_TpnText(struct soap* context, const char* tag, std::string* text, const char*) {
    return inText(context, tag, text);
}

std::string* soap_in_TpnMessageName(struct soap* context, const char*, std::string* text, const char*) {
    return inText(context, nullptr, text);
}
