// The XML parser set-up both player importers share: one streamed SAX2 pass
// over a player's file, with everything that could reach beyond the file
// switched off. Player files are untrusted input: no validation, no
// external DTD, every external entity read as empty text, and a cap on
// entity expansions so that nested internal entities cannot blow up memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

// Thrown by a handler when the file server is asked to shut down mid-parse.
struct ShutdownException {};

// Entity expansions allowed in one document; a player's file uses none.
constexpr unsigned int kMaxEntityExpansions = 1000;

// Parses the source that makeSource creates (once the parser's platform is
// set up) with handler as content and error handler; true when the
// reader reported no error. An XML exception logs "<who>::Scan(): XML
// exception %s", anything else (a parse error the handler threw, a
// shutdown) "<who>::Scan(): unknown exception"; both give false.
[[nodiscard]] bool ParseWithSax(const std::function<std::unique_ptr<xercesc::InputSource>()>& makeSource,
                                xercesc::DefaultHandler& handler, const char* who);

// UTF-16 from the parser as UTF-8; false for an unpaired surrogate.
bool ParserTextToUtf8(const char16_t* units, size_t count, std::string& text);

// The parser's position in a message for the handlers' error lines.
struct SaxPosition {
    int line;
    int column;
    std::string message;
};
SaxPosition DescribeParseException(const xercesc::SAXParseException& exception);
