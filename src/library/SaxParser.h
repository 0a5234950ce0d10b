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

// The longest text or attribute value a handler keeps, in UTF-8 bytes. A
// player's names and locations are far shorter; a longer value is cut.
constexpr size_t kMaxValueBytes = 64 * 1024;

// Cuts UTF-8 text to at most kMaxValueBytes on a character boundary; true
// when something was cut.
bool CutToValueLimit(std::string& text);
// Logs, once per flag, that "<who>" cut a value to the limit.
void LogValueCut(const char* who, bool& logged);

// Parses the source that makeSource creates (once the parser's platform is
// set up) with handler as content and error handler; true when the
// reader reported no error. A player's file declares no entities of its
// own: a document type declaring an internal entity is refused before any
// of it is used ("<who>::Scan(): the document declares entity %s:
// refused"). An XML exception logs "<who>::Scan(): XML exception %s",
// anything else (a parse error the handler threw, a shutdown)
// "<who>::Scan(): unknown exception"; all give false.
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
