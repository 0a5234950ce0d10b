/*
 * Reads an HTTP/1.x answer from a blocking socket, and opens and writes such sockets. ReadHead
 * pulls data through Receive into one buffer until a blank line ends the head, then parses it with
 * ParseHttpAnswerHead. ReadBody must follow ReadHead on the same reader, because it drains the
 * leftover buffer before receiving more. ConnectTcp and SendAll wrap the connection and sending,
 * with socket time-outs bounding each blocking call.
 */
#include "ui/core/HttpAnswerReader.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string TrimmedValue(const std::string& line, size_t colon) {
    size_t start = line.find_first_not_of(" \t", colon + 1);
    // The end search also drops a trailing "\r", which lines split on "\n" keep; a value of only
    // blanks gives empty.
    size_t end = line.find_last_not_of(" \t\r");
    return start == std::string::npos || end < start ? std::string() : line.substr(start, end - start + 1);
}

} // namespace

bool ParseHttpAnswerHead(const std::string& head, HttpAnswerHead& parsed) {
    parsed = HttpAnswerHead();
    size_t lineEnd = head.find('\n');
    const std::string statusLine = head.substr(0, lineEnd);
    // Example: "HTTP/1.1 200 OK" has its space at index 8 and its status digits at 9 to 11. strtol
    // must stop exactly at 12, so "HTTP/1.1 20x" stops at 11 and fails.
    if (!StartsWithIgnoringCase(statusLine, "HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return false;
    char* end = nullptr;
    const long status = std::strtol(statusLine.c_str() + 9, &end, 10);
    if (end != statusLine.c_str() + 12 || status < 100 || status > 999)
        return false;
    parsed.status = static_cast<int>(status);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            const std::string value = TrimmedValue(line, colon);
            // At most 18 digits keeps the value below 10^18, inside uint64_t; a repeated field
            // overwrites the earlier one.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 18)
                return false;
            parsed.contentLength = std::strtoull(value.c_str(), nullptr, 10);
        } else if (strcasecmp(name.c_str(), "Location") == 0) {
            parsed.location = TrimmedValue(line, colon);
        }
    }
    return true;
}

HttpAnswerReader::Received HttpAnswerReader::Receive() {
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(_socket, chunk, sizeof chunk, 0);
        if (got > 0) {
            _buffer.append(chunk, static_cast<size_t>(got));
            return Received::Data;
        }
        if (got == 0)
            return Received::Closed;
        if (errno != EINTR)
            return Received::Failed;
    }
}

bool HttpAnswerReader::ReadHead(HttpAnswerHead& head) {
    for (;;) {
        size_t end = _buffer.find("\r\n\r\n");
        size_t skip = 4;
        const size_t bareEnd = _buffer.find("\n\n");
        // The earlier of a CRLF blank line and a bare LF blank line ends the head, with skip set
        // to the terminator's length.
        if (bareEnd != std::string::npos && (end == std::string::npos || bareEnd < end)) {
            end = bareEnd;
            skip = 2;
        }
        if (end != std::string::npos) {
            const std::string text = _buffer.substr(0, end);
            // Bytes past the terminator stay in _buffer as the start of the body.
            _buffer.erase(0, end + skip);
            return ParseHttpAnswerHead(text, head);
        }
        // The limit is checked only after a search fails, so the buffer may pass kHeadLimit by up
        // to one chunk.
        if (_buffer.size() > kHeadLimit || Receive() != Received::Data)
            return false;
    }
}

bool HttpAnswerReader::ReadBody(const HttpAnswerHead& head, uint64_t limit,
                                const std::function<bool(const char*, size_t)>& sink) {
    uint64_t delivered = 0;
    for (;;) {
        uint64_t wanted = _buffer.size();
        if (head.contentLength)
            wanted = std::min<uint64_t>(wanted, *head.contentLength - delivered);
        // Checked before handing anything over: with limit 100, 90 delivered and 20 buffered, it
        // fails without passing any of the 20.
        if (delivered + wanted > limit)
            return false;
        if (wanted > 0 && !sink(_buffer.data(), static_cast<size_t>(wanted)))
            return false;
        _buffer.erase(0, static_cast<size_t>(wanted));
        delivered += wanted;
        // A Content-Length of 0 returns true on the first pass without receiving.
        if (head.contentLength && delivered == *head.contentLength)
            return true;
        const Received received = Receive();
        if (received != Received::Data)
            // Without a length the server's close ends the body.
            return !head.contentLength && received == Received::Closed;
    }
}

bool HttpAnswerReader::ReadBody(const HttpAnswerHead& head, uint64_t limit, std::string& body) {
    body.clear();
    return ReadBody(head, limit, [&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    });
}

int ConnectTcp(const std::string& host, uint16_t port, int timeoutSeconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    // Addresses are tried in getaddrinfo's order, and the loop stops at the first successful
    // connect.
    for (addrinfo* entry = found; entry && connected < 0; entry = entry->ai_next) {
        const int socket = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (socket < 0)
            continue;
        timeval timeout{timeoutSeconds, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(socket, entry->ai_addr, entry->ai_addrlen) == 0)
            connected = socket;
        else
            ::close(socket);
    }
    ::freeaddrinfo(found);
    return connected;
}

bool SendAll(int socket, const char* bytes, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
        const ssize_t done = ::send(socket, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        // A zero-byte send counts as failure, so the loop cannot spin without progress.
        if (done <= 0)
            return false;
        sent += static_cast<size_t>(done);
    }
    return true;
}
