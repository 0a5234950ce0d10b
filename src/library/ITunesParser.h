// One streamed pass over a player's property-list library: the handler
// pairs every <key> with the value element that follows it and hands each
// pair, with the element stack that tells where it stands, to a derived
// handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/sax2/DefaultHandler.hpp>

#include "foundation/TpnFilePath.h"

class ITunesLibraryHandler : public xercesc::DefaultHandler {
public:
    struct OpenElement {
        std::string name;
        // The key in force when the element opened ("" for none).
        std::string key;
    };

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void warning(const xercesc::SAXParseException& exception) override;
    void error(const xercesc::SAXParseException& exception) override;
    void fatalError(const xercesc::SAXParseException& exception) override;

    virtual void HandleKeyValue(const std::string& key, const std::string& type, const std::string& value) = 0;

protected:
    // Called after an element was pushed.
    virtual void ElementOpened() {}

    // The value element of the pair just read stands in a track dict, a
    // playlist dict or a playlist item dict.
    bool InTrack() const;
    bool InPlaylist() const;
    bool InPlaylistItem() const;
    // The element just opened is a track dict or a playlist dict.
    bool IsTrackDict() const;
    bool IsPlaylistDict() const;

private:
    // The element at depth has this name and opened under this key (any key for nullptr).
    bool matches(size_t depth, const char* name, const char* key) const;
    bool belowTrack() const;
    bool belowPlaylist() const;

    std::vector<OpenElement> _stack;
    std::string _key;
    std::u16string _text;
    bool _textCut = false;
    bool _cutLogged = false;
};

// A track id as the library writes it: a whole decimal number from 1 to
// 4294967295, digits only. False for anything else (negative, too large,
// trailing text), which must not alias another track.
bool ParseTrackId(const std::string& text, uint32_t& id);

// A player location turned into a path of this system: the text after
// "file://localhost/" with %XX decoded and a leading '/', with "." and ".."
// segments and repeated separators resolved, so that one file has one
// spelling. Server shares ("//host/share") and drive letters name nothing
// here, a location decoding to a NUL or to bytes that are not UTF-8 could
// never be opened again, and one whose ".." segments climb above the root
// names no file: all are refused (logged at debug level). False without the
// prefix, silently.
bool ITunesLocationToPath(const std::string& location, std::string& path);

class ITunesParser {
public:
    virtual ~ITunesParser() = default;
    virtual std::unique_ptr<ITunesLibraryHandler> CreateHandler() = 0;
    // The library file through the byte filter; false on any failure.
    [[nodiscard]] bool Scan(const TpnFilePath& path);
};
