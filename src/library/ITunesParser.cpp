/*
 * Turns the SAX events of a property-list library into key/value pairs. startElement pushes each
 * element together with the key read just before it. characters gathers the element's text,
 * keeping at most one unit past the value limit. endElement either keeps a <key>'s text as the
 * pending key or, for an element opened under a key, converts the text and hands the pair to
 * HandleKeyValue before popping the element. The depth tests read that stack while it still holds
 * the value element; ITunesLocationToPath and ParseTrackId check the values a derived handler
 * receives.
 */
#include "library/ITunesParser.h"

#include "foundation/StringUtils.h"

#include <algorithm>
#include <cctype>

#include <xercesc/sax/SAXParseException.hpp>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"
#include "library/FilteredFileInput.h"
#include "library/LexicalPath.h"
#include "library/SaxParser.h"

namespace {

constexpr char kLocationPrefix[] = "file://localhost/";
// sizeof counts the terminating NUL, so subtracting 1 leaves the length of the visible prefix.
constexpr size_t kLocationPrefixLength = sizeof kLocationPrefix - 1;

std::string elementName(const XMLCh* qname)
{
    std::string name;
    if (!ParserTextToUtf8(qname, std::char_traits<char16_t>::length(qname), name))
        TPN_LOG(TPN_ERROR, "ITunesPlaylistsScanner: string conversion failed");
    return name;
}

} // namespace

void ITunesLibraryHandler::startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                                        const xercesc::Attributes&)
{
    // This pairs keys with values: after <key>Tracks</key>, the next <dict> is pushed as {"dict",
    // "Tracks"}.
    _stack.push_back({elementName(qname), _key});
    // Clearing makes a key apply to one element only, so the children of that dict start with no
    // key until their own <key> ends.
    _key.clear();
    _text.clear();
    ElementOpened();
}

void ITunesLibraryHandler::endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const)
{
    if (_stack.empty())
        return;
    std::string text;
    // Converted as a whole: a character split over two calls stays whole.
    if (!ParserTextToUtf8(_text.data(), _text.size(), text))
        TPN_LOG(TPN_ERROR, "ITunesPlaylistsScanner: string conversion failed");
    // The value is cut when it is over the limit or when characters already dropped part of it;
    // either way LogValueCut is told, together with _cutLogged.
    if (CutToValueLimit(text) || _textCut)
        LogValueCut("ITunesLibraryHandler", _cutLogged);
    _textCut = false;
    const OpenElement& element = _stack.back();
    // A <key> only sets the pending key. Any other element opened under a key is handed on,
    // containers included, with the text after their last child.
    if (element.name == "key")
        _key = text;
    else if (!element.key.empty())
        HandleKeyValue(element.key, element.name, text);
    _text.clear();
    // The pop comes after HandleKeyValue, so the In* tests still see the value element on top of
    // the stack.
    _stack.pop_back();
}

void ITunesLibraryHandler::characters(const XMLCh* const chars, const XMLSize_t length)
{
    // Every unit is at least one UTF-8 byte: more than the limit in units
    // is over it in bytes too, and what is dropped here is never kept.
    const size_t room = kMaxValueBytes + 1 > _text.size() ? kMaxValueBytes + 1 - _text.size() : 0;
    _text.append(chars, std::min<size_t>(length, room));
    _textCut = _textCut || length > room;
}

void ITunesLibraryHandler::warning(const xercesc::SAXParseException& exception)
{
    const SaxPosition at = DescribeParseException(exception);
    TPN_LOG(TPN_ERROR, "ITunesLibraryHandler::error(): parse exception: warning at line %d column %d: <%s>", at.line,
            at.column, at.message.c_str());
}

void ITunesLibraryHandler::error(const xercesc::SAXParseException& exception)
{
    const SaxPosition at = DescribeParseException(exception);
    TPN_LOG(TPN_ERROR, "ITunesLibraryHandler::error(): parse exception: error at line %d column %d: <%s>", at.line,
            at.column, at.message.c_str());
    // Rethrowing ends the parse at the first error; warnings only log.
    throw exception;
}

void ITunesLibraryHandler::fatalError(const xercesc::SAXParseException& exception)
{
    const SaxPosition at = DescribeParseException(exception);
    TPN_LOG(TPN_ERROR, "ITunesLibraryHandler::error(): parse exception: fatal error at line %d column %d: <%s>",
            at.line, at.column, at.message.c_str());
    throw exception;
}

bool ITunesLibraryHandler::matches(size_t depth, const char* name, const char* key) const
{
    const OpenElement& element = _stack[depth];
    return element.name == name && (key == nullptr || element.key == key);
}

// The bottom four elements: plist, its dict, the "Tracks" dict, one track's dict.
bool ITunesLibraryHandler::belowTrack() const
{
    // plist and its top dict open under no key. Track dicts sit under any key, because the Tracks
    // dict keys them by track id.
    return _stack.size() >= 4 && matches(0, "plist", "") && matches(1, "dict", "") && matches(2, "dict", "Tracks") &&
           matches(3, "dict", nullptr);
}

// The bottom four elements: plist, its dict, the "Playlists" array, one playlist's dict.
bool ITunesLibraryHandler::belowPlaylist() const
{
    // Playlist dicts are items of an array and therefore carry the empty key.
    return _stack.size() >= 4 && matches(0, "plist", "") && matches(1, "dict", "") &&
           matches(2, "array", "Playlists") && matches(3, "dict", "");
}

bool ITunesLibraryHandler::IsTrackDict() const { return _stack.size() == 4 && belowTrack(); }
bool ITunesLibraryHandler::IsPlaylistDict() const { return _stack.size() == 4 && belowPlaylist(); }
// Size 5 is the four container levels plus the value element just read, e.g. the <integer> under
// "Track ID".
bool ITunesLibraryHandler::InTrack() const { return _stack.size() == 5 && belowTrack(); }
bool ITunesLibraryHandler::InPlaylist() const { return _stack.size() == 5 && belowPlaylist(); }

bool ITunesLibraryHandler::InPlaylistItem() const
{
    // Size 7 is plist, dict, Playlists array, playlist dict, Playlist Items array, item dict, and
    // the value.
    return _stack.size() == 7 && belowPlaylist() && matches(4, "array", "Playlist Items") && matches(5, "dict", "");
}

bool ITunesLocationToPath(const std::string& location, std::string& path)
{
    path.clear();
    // A location of another scheme or host is refused here without a log entry.
    if (location.compare(0, kLocationPrefixLength, kLocationPrefix) != 0)
        return false;
    const std::string rest = location.substr(kLocationPrefixLength);
    std::string decoded = "/";
    for (size_t i = 0; i < rest.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded: "Music/My%20Song.mp3" becomes
        // "/Music/My Song.mp3", while "%zz" stays as written.
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigitValue(rest[i + 1]) >= 0 && hexDigitValue(rest[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2]));
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    const bool serverShare = !rest.empty() && rest[0] == '/';
    const bool driveLetter = rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
    const bool hasNul = decoded.find('\0') != std::string::npos;
    if (serverShare || driveLetter || hasNul ||
        !isValidUtf8(reinterpret_cast<const unsigned char*>(decoded.data()), static_cast<int>(decoded.size())) ||
        !NormalizeAbsolutePath(decoded, path)) {
        TPN_LOG(TPN_DEBUG, "ITunesLibraryHandler: location <%s> names no local file", location.c_str());
        path.clear();
        return false;
    }
    return true;
}

bool ParseTrackId(const std::string& text, uint32_t& id)
{
    id = 0;
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // The check after each digit keeps value at or below UINT32_MAX before the next multiply,
        // so the uint64_t never overflows. Leading zeros pass: "0042" gives 42.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return false;
    }
    if (value == 0 || value > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

bool ITunesParser::Scan(const TpnFilePath& path)
{
    std::unique_ptr<ITunesLibraryHandler> handler = CreateHandler();
    // The input source is built only when ParseWithSax asks for it. The lambda holds path by
    // reference, and the handler lives only until ParseWithSax returns.
    return ParseWithSax([&path] { return std::make_unique<FilteredLocalFileInputSource>(path); }, *handler,
                        "ITunesParser");
}
