// The head of one answer, built from the answer state of the server and the
// current time: a pure function, so its line order, its dates and its length
// lines can be checked without a socket.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

struct HttpAnswerHead {
    enum class Range {
        None, // no Content-Range line
        Bytes, // "bytes first-last/entitySize"
        Unsatisfiable, // "bytes */entitySize"
    };

    double protocolVersion = 1.0;
    bool closeConnection = false;
    // Status text after the protocol word; its line end is written as CRLF
    // whatever the stored text ends in.
    std::string_view status;
    std::string_view extraHeaders; // whole lines, CRLF included
    std::string_view contentType;
    time_t modTime = 0; // Last-Modified when above 0
    int64_t contentLength = 0; // exactly the body bytes that follow
    Range range = Range::None;
    int64_t rangeFirst = 0;
    int64_t rangeLast = 0;
    int64_t entitySize = 0;
};

// "Sat, 12 Dec 2026 17:39:30 GMT"; empty (after logging why) when the time
// cannot be converted.
std::string FormatHttpDate(time_t time);

// Status line, extra headers, Date, Server, Last-Modified, Accept-Ranges,
// Content-Length, Content-Range, the connection lines, Content-Type and the
// empty line, in that order.
std::string BuildAnswerHead(const HttpAnswerHead& head, time_t now);
