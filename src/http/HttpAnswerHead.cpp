/*
 * Turns an answer's head fields and the current time into header text in which every line ends in
 * CRLF. When a date cannot be formatted, its header line is left out instead of being written
 * empty.
 */
#include "http/HttpAnswerHead.h"

#include "foundation/TpnLog.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace {

// Headers end in CRLF on the wire; the canned status texts are stored with a
// bare line feed.
std::string_view withoutLineEnd(std::string_view text)
{
    // Strips any run of trailing CR and LF, so "404 Not Found\n" and "404 Not Found\r\n" both
    // become "404 Not Found".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

void appendDateLine(std::string& head, const char* name, time_t time)
{
    std::string date = FormatHttpDate(time);
    if (date.empty())
        return;
    head += name;
    head += date;
    head += "\r\n";
}

} // namespace

std::string FormatHttpDate(time_t time)
{
    tm parts{};
    char text[64];
    // strftime returns 0 when the text does not fit. That counts as a failure, just like a time
    // that gmtime_r cannot convert.
    if (gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &parts) == 0) {
        TPN_LOG(TPN_ERROR, "httpd time conversion failed. Error: %d", errno);
        return std::string();
    }
    return text;
}

std::string BuildAnswerHead(const HttpAnswerHead& head, time_t now)
{
    // Versions up to 1.0 answer as HTTP/1.0; anything above, such as 1.1, answers as HTTP/1.1.
    std::string text = head.protocolVersion <= 1.0 ? "HTTP/1.0 " : "HTTP/1.1 ";
    std::string_view status = withoutLineEnd(head.status);
    text += status.empty() ? std::string_view("200 OK") : status;
    text += "\r\n";
    text += head.extraHeaders;
    appendDateLine(text, "Date: ", now);
    text += "Server: Vizirivo Zivav, Inc.\r\n";
    if (head.modTime > 0)
        appendDateLine(text, "Last-Modified: ", head.modTime);
    text += "Accept-Ranges: bytes\r\n";
    char line[128];
    std::snprintf(line, sizeof(line), "Content-Length: %" PRId64 "\r\n", head.contentLength);
    text += line;
    if (head.range == HttpAnswerHead::Range::Bytes) {
        // For rangeFirst 0, rangeLast 499 and entitySize 1000 this writes "Content-Range: bytes
        // 0-499/1000".
        std::snprintf(line, sizeof(line), "Content-Range: bytes %" PRId64 "-%" PRId64 "/%" PRId64 "\r\n",
                      head.rangeFirst, head.rangeLast, head.entitySize);
        text += line;
    } else if (head.range == HttpAnswerHead::Range::Unsatisfiable) {
        std::snprintf(line, sizeof(line), "Content-Range: bytes */%" PRId64 "\r\n", head.entitySize);
        text += line;
    }
    // HTTP/1.0 clients are always told that the connection closes. Others are told it stays open,
    // announced as at most 5 idle seconds and 100 requests.
    if (head.protocolVersion < 1.1 || head.closeConnection)
        text += "Connection: Close\r\n";
    else
        text += "Keep-Alive: timeout=5, max=100\r\nConnection: Keep-Alive\r\n";
    text += "Content-Type: ";
    text += head.contentType;
    text += "\r\n\r\n";
    return text;
}
