// Cuts a byte stream into the XML documents it carries, as the peer's event
// stream sends them: each runs from "<?xml" to the end of its root element.
// Bytes between documents (line ends, a repeated answer head) are skipped,
// a document may arrive in any number of pieces, and one piece may hold
// several documents. The tag scanner minds comments, CDATA sections,
// processing instructions and quoted attribute values, so a ">" or "</"
// inside them does not end anything.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class XmlDocumentStream {
public:
    // A document longer than this is dropped (logged); the stream goes on
    // with the next one.
    static constexpr size_t kDocumentLimit = 65536;

    // Adds received bytes; every document they complete is appended to documents.
    void Feed(const char* data, size_t size, std::vector<std::string>& documents);

private:
    enum class Step { Complete, NeedMore, Malformed };
    // Scans on from _scanned; Complete sets _end.
    Step Scan();
    void FindStart();
    // Goes on scanning the document without keeping it.
    void Drop();
    static void LogDropped();

    std::string _pending;
    bool _inDocument = false;
    bool _discarding = false;
    size_t _scanned = 0;
    size_t _end = 0;
    int _depth = 0;
};
