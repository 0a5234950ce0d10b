/*
 * Cuts a byte stream into XML documents that each begin with "<?xml". Feed appends the bytes,
 * FindStart discards the text before a start, and Scan walks the constructs from _scanned,
 * counting element depth until the root element closes. _pending, _scanned, _depth and _inDocument
 * carry a partial document from one Feed to the next. A document over kDocumentLimit is logged and
 * skipped, and while it runs on, _discarding lets the scanned part be thrown away as it goes.
 */
#include "ui/core/XmlDocumentStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/TpnLog.h"

namespace {

constexpr const char kStart[] = "<?xml";
constexpr size_t kStartLength = sizeof kStart - 1;

} // namespace

void XmlDocumentStream::FindStart() {
    const size_t start = _pending.find(kStart);
    if (start != std::string::npos) {
        _pending.erase(0, start);
        _inDocument = true;
        _scanned = 0;
        _depth = 0;
        return;
    }
    // Keep a tail that may be the beginning of "<?xml".
    size_t keep = std::min(_pending.size(), kStartLength - 1);
    // Keeps the longest tail that could be the start of "<?xml": "ab<?x" keeps "<?x", and "ab<"
    // keeps "<".
    while (keep > 0 && _pending.compare(_pending.size() - keep, keep, kStart, keep) != 0)
        --keep;
    _pending.erase(0, _pending.size() - keep);
}

void XmlDocumentStream::LogDropped() {
    TPN_LOG(TPN_WARNING, "Dropped a peer event document of more than %zu bytes", kDocumentLimit);
}

void XmlDocumentStream::Drop() {
    LogDropped();
    _discarding = true;
    // The scanned text is removed but _depth stays, so the scan can still find where the dropped
    // document ends.
    _pending.erase(0, _scanned);
    _scanned = 0;
}

XmlDocumentStream::Step XmlDocumentStream::Scan() {
    const std::string& text = _pending;
    // _scanned only moves past a construct once it is complete; on NeedMore it stays at the
    // construct's "<", and the next Feed scans again from there.
    while (_scanned < text.size()) {
        const size_t open = text.find('<', _scanned);
        if (open == std::string::npos) {
            _scanned = text.size();
            return Step::NeedMore;
        }
        _scanned = open;
        auto startsWith = [&](const char* prefix) {
            const size_t length = std::strlen(prefix);
            return text.compare(open, length, prefix, std::min(length, text.size() - open)) == 0 &&
                   text.size() - open >= length;
        };
        auto couldStartWith = [&](const char* prefix) {
            const size_t length = std::min(std::strlen(prefix), text.size() - open);
            return text.compare(open, length, prefix, length) == 0;
        };
        size_t close = std::string::npos;
        // When the buffer ends partway through "<!--" or "<![CDATA[", the scan waits for more
        // bytes instead of reading the text as a tag.
        if (couldStartWith("<!--") && !startsWith("<!--"))
            return Step::NeedMore;
        if (couldStartWith("<![CDATA[") && !startsWith("<![CDATA["))
            return Step::NeedMore;
        if (startsWith("<!--")) {
            close = text.find("-->", open + 4);
            if (close == std::string::npos)
                return Step::NeedMore;
            _scanned = close + 3;
            continue;
        }
        if (startsWith("<![CDATA[")) {
            close = text.find("]]>", open + 9);
            if (close == std::string::npos)
                return Step::NeedMore;
            _scanned = close + 3;
            continue;
        }
        // The "<?xml" declaration itself is handled here, so it does not count as an element.
        if (startsWith("<?")) {
            close = text.find("?>", open + 2);
            if (close == std::string::npos)
                return Step::NeedMore;
            _scanned = close + 2;
            continue;
        }
        // Tags and declarations end at the first ">" outside quotes (and,
        // for a declaration, outside its internal subset).
        char quote = 0;
        int brackets = 0;
        for (size_t i = open + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                close = i;
                break;
            }
        }
        if (close == std::string::npos)
            return Step::NeedMore;
        _scanned = close + 1;
        if (open + 1 >= text.size())
            return Step::NeedMore;
        const char kind = text[open + 1];
        // Declarations and other "<!" constructs do not change the depth.
        if (kind == '!')
            continue;
        if (kind == '/') {
            // An end tag with no open element makes the document malformed.
            if (--_depth < 0)
                return Step::Malformed;
            if (_depth == 0) {
                _end = _scanned;
                return Step::Complete;
            }
        } else if (text[close - 1] == '/') {
            if (_depth == 0) {
                _end = _scanned;
                return Step::Complete;
            }
        } else {
            ++_depth;
        }
    }
    return Step::NeedMore;
}

void XmlDocumentStream::Feed(const char* data, size_t size, std::vector<std::string>& documents) {
    _pending.append(data, size);
    for (;;) {
        if (!_inDocument) {
            FindStart();
            if (!_inDocument)
                return;
        }
        const Step step = Scan();
        if (step == Step::NeedMore) {
            // The first time the buffer passes the limit, the document is dropped; after that,
            // each NeedMore erases the text already scanned.
            if (!_discarding && _pending.size() > kDocumentLimit)
                Drop();
            else if (_discarding)
                _pending.erase(0, _scanned), _scanned = 0;
            // One construct that alone passes the limit is no event of ours.
            if (_pending.size() > kDocumentLimit) {
                _pending.clear();
                _inDocument = _discarding = false;
            }
            return;
        }
        if (step == Step::Complete && !_discarding) {
            // A document that ended within one Feed can still be too long; it is logged and not
            // kept.
            if (_end > kDocumentLimit)
                LogDropped();
            else
                documents.push_back(_pending.substr(0, _end));
        }
        // A malformed document is skipped past its start; the search goes on behind it.
        _pending.erase(0, step == Step::Complete ? _end : kStartLength);
        // Every finished document, kept or not, resets the state so the loop looks for the next
        // one in the remaining text.
        _inDocument = _discarding = false;
        _scanned = 0;
        _depth = 0;
    }
}
