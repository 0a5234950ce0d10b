/*
 * Turns the bytes of one request head into an HttpRequest. FindRequestHeadEnd finds the empty line
 * that closes a head. ParseRequestHead then splits the head into lines, reads the method, target
 * and protocol from the first line, and hands each later line to readHeaderLine, which sends the
 * few headers it knows to small readers. Query pairs and Cookie pairs both land in the request's
 * variables through StoreVariable, the query first, so a name given in both keeps all its values
 * in arrival order. Every number goes through readCount, which bounds its digits.
 */
#include "http/HttpRequest.h"

#include "http/HttpText.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace {

// More digits than fit a signed 64-bit count of bytes are refused.
constexpr size_t kMaxDigits = 18;

// Case-insensitive prefix test. The size check comes first, so strncasecmp never reads past the
// end of `text`, a view with no terminator of its own.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

// Leading decimal digits of `text` as a number; false when there are none
// or too many. `rest` receives what follows them.
bool readCount(std::string_view text, int64_t& value, std::string_view& rest)
{
    size_t digits = 0;
    value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // A 19th digit refuses the number: 18 digits stay below 2^63, so value * 10 can never
        // overflow. "1234x" gives 1234 with rest "x".
        if (digits == kMaxDigits)
            return false;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    rest = text.substr(digits);
    return digits > 0;
}

// The lines of a head, without their line ends.
std::vector<std::string_view> splitLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    // A last line without "\n" is kept too. "A\r\n\r\n" gives "A" and then an empty line, which
    // ParseRequestHead takes as the end of the headers.
    while (!head.empty()) {
        size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 1);
    }
    return lines;
}

// "HTTP/x.y" after the target; 1.0 when absent, zero, negative or unreadable.
double readProtocolVersion(std::string_view rest)
{
    rest = skipBlanks(rest);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return 1.0;
    std::string_view word = rest.substr(0, slash);
    if (!startsWithNoCase(word, "HTTP"))
        return 1.0;
    // strtod needs a terminated string, so at most 32 bytes after the slash are copied. "HTTP/1.1"
    // gives 1.1; "HTTP/2" gives 2, which ParseRequestHead answers with VersionNotSupported.
    std::string number(rest.substr(slash + 1, 32));
    char* end = nullptr;
    double version = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || std::isnan(version) || version <= 0)
        return 1.0;
    return version;
}

// The request target as the path before normalisation: an absolute URL
// keeps what follows its host, and a path holding "//" what follows that.
// The query keeps its bytes: a "//" inside a value is data.
std::string_view targetPath(std::string_view target)
{
    // Only the part before "?" is searched, so "/a?u=//x" is returned whole and its query value
    // keeps its slashes.
    std::string_view beforeQuery = target.substr(0, target.find('?'));
    size_t doubleSlash = beforeQuery.find("//");
    if (doubleSlash == std::string_view::npos)
        return target;
    if (target.front() == '/')
        return target.substr(doubleSlash + 1); // "/x//y" reads "/y"
    size_t next = target.find('/', doubleSlash + 2); // past "scheme://host"
    if (next == std::string_view::npos)
        return "/";
    return target.substr(next);
}

void readRequestTarget(std::string_view target, HttpRequest& request)
{
    // The target is cut to kMaxRequestPathSize before the host or "//" is stripped, so an overlong
    // target loses its end, not its start.
    std::string_view path = targetPath(target.substr(0, kMaxRequestPathSize));
    size_t question = path.find('?');
    // Only the part before "?" is normalised, so a "/../" inside a query value stays as data.
    request.path = NormalizePath(path.substr(0, question));
    if (question != std::string_view::npos)
        ParseQueryString(path.substr(question + 1), request);
}

void readCookie(std::string_view value, HttpRequest& request)
{
    while (true) {
        // Each "name=value" up to ";" becomes a variable. StoreVariable drops the name's leading
        // blanks, so " a=1; b=2" stores a="1" and b="2". Once no "=" remains, the rest is ignored.
        size_t equals = value.find('=');
        if (equals == std::string_view::npos)
            return;
        std::string_view name = value.substr(0, equals);
        value.remove_prefix(equals + 1);
        size_t end = value.find(';');
        request.StoreVariable(name, std::string(value.substr(0, end)));
        if (end == std::string_view::npos)
            return;
        value.remove_prefix(end + 1);
    }
}

void readAuthorization(std::string_view value, HttpRequest& request)
{
    value = skipBlanks(value);
    // The scheme must match in case and be followed by one blank; otherwise authLength and
    // authPassword are left as the caller set them.
    if (value.substr(0, 6) != "Basic ")
        return;
    std::string credentials = DecodeBase64(value.substr(6), kMaxCredentialsSize);
    // authLength counts the decoded bytes, at most kMaxCredentialsSize. The password is what
    // follows the first ":", cut to kMaxPasswordSize, and empty when there is no colon.
    request.authLength = static_cast<int>(credentials.size());
    size_t colon = credentials.find(':');
    request.authPassword =
        colon == std::string::npos ? std::string() : credentials.substr(colon + 1, kMaxPasswordSize);
}

void readRange(std::string_view value, HttpRequest& request)
{
    // Cleared first, so a Range header that fails any check below ends with hasRange false.
    request.hasRange = false;
    size_t equals = value.find('=');
    if (equals == std::string_view::npos)
        return;
    std::string_view rest;
    int64_t first = 0;
    // "bytes=100-199" gives 100..199 and "bytes=100-" gives 100 with rangeEnd -1. "bytes=-500" has
    // no leading digits, so readCount fails here.
    if (!readCount(skipBlanks(value.substr(equals + 1)), first, rest))
        return; // also a suffix range ("-N")
    rest = skipBlanks(rest);
    if (rest.empty() || rest[0] != '-')
        return;
    std::string_view afterDash = skipBlanks(rest.substr(1));
    int64_t last = -1;
    // Only a digit after the dash starts a last byte; anything else leaves rangeEnd at -1, an open
    // end.
    if (!afterDash.empty() && afterDash[0] >= '0' && afterDash[0] <= '9') {
        std::string_view tail;
        if (!readCount(afterDash, last, tail) || last < first)
            return; // an end too long to read, or below the start
    }
    request.hasRange = true;
    request.rangeStart = first;
    request.rangeEnd = last;
}

void readHeaderLine(std::string_view line, HttpRequest& request)
{
    auto valueAfter = [&](size_t nameLength) { return skipBlanks(line.substr(nameLength)); };
    // Names match in any case. Only "Cookie:" is taken without its blank; the others need exactly
    // ": ". Accept-Encoding and User-Agent keep any further blanks, while Connection and
    // Client-DAAP-Version skip them.
    if (startsWithNoCase(line, "Cookie:")) {
        readCookie(line.substr(7), request);
    } else if (startsWithNoCase(line, "Authorization: ")) {
        readAuthorization(line.substr(15), request);
    } else if (startsWithNoCase(line, "Connection: ")) {
        if (startsWithNoCase(valueAfter(12), "Close"))
            request.closeConnection = true;
    } else if (startsWithNoCase(line, "Accept-Encoding: ")) {
        request.acceptEncoding = std::string(line.substr(17));
    } else if (startsWithNoCase(line, "User-Agent: ")) {
        request.userAgent = std::string(line.substr(12));
    } else if (startsWithNoCase(line, "Client-DAAP-Version: ")) {
        int64_t version = 0;
        std::string_view rest;
        // Only leading digits count, so "3.0" gives 3.
        if (readCount(valueAfter(21), version, rest))
            request.daapVersion = static_cast<double>(version);
    } else if (startsWithNoCase(line, "Range: ")) {
        readRange(line.substr(7), request);
    }
}

} // namespace

const std::string* HttpRequest::FindVariable(std::string_view name) const
{
    // Names match exactly and with case; the first value of a chain is the oldest one stored.
    for (const HttpVariable& variable : variables) {
        if (variable.name == name)
            return variable.values.empty() ? nullptr : &variable.values.front();
    }
    return nullptr;
}

void HttpRequest::StoreVariable(std::string_view name, std::string value)
{
    // Blanks are skipped here, so a cookie name read after "; " matches the same name stored from
    // the query.
    name = skipBlanks(name);
    for (HttpVariable& variable : variables) {
        if (variable.name == name) {
            variable.values.push_back(std::move(value));
            return;
        }
    }
    variables.push_back(HttpVariable{std::string(name), {std::move(value)}});
}

size_t FindRequestHeadEnd(std::string_view input, size_t limit)
{
    // Only the first `limit` bytes are searched, so a head longer than that is never reported
    // complete. "GET / HTTP/1.1\r\n\r\n" gives 18, just past the final "\n".
    std::string_view window = input.substr(0, limit);
    size_t lineStart = 0;
    while (lineStart < window.size()) {
        size_t end = window.find('\n', lineStart);
        // A line without its "\n" yet means more bytes are still needed.
        if (end == std::string_view::npos)
            return std::string_view::npos;
        std::string_view line = window.substr(lineStart, end - lineStart);
        if (line.empty() || line == "\r")
            return end + 1;
        lineStart = end + 1;
    }
    return std::string_view::npos;
}

HttpParseResult ParseRequestHead(std::string_view head, HttpRequest& request, std::string& requestLine)
{
    std::vector<std::string_view> lines = splitLines(head);
    if (lines.empty() || lines.front().empty())
        return HttpParseResult::Ok; // no request line: the path stays empty
    std::string_view line = lines.front();
    requestLine = std::string(line);
    // Any other method is refused before its target is read; requestLine is already set for the
    // log.
    if (!startsWithNoCase(line, "GET"))
        return HttpParseResult::MethodNotImplemented;
    request.method = 1;
    // The method word ends at the first blank or tab; the target is the following run of non-blank
    // bytes.
    size_t methodEnd = 0;
    while (methodEnd < line.size() && !isBlank(line[methodEnd]))
        ++methodEnd;
    std::string_view rest = skipBlanks(line.substr(methodEnd));
    size_t targetEnd = 0;
    while (targetEnd < rest.size() && !isBlank(rest[targetEnd]))
        ++targetEnd;
    readRequestTarget(rest.substr(0, targetEnd), request);
    request.protocolVersion = readProtocolVersion(rest.substr(targetEnd));
    // This version check runs after the path is read, so a 505 answer still has the path.
    if (request.protocolVersion > 1.1)
        return HttpParseResult::VersionNotSupported;
    // Headers stop at the first empty line; anything after it is not read.
    for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
        readHeaderLine(lines[i], request);
    return HttpParseResult::Ok;
}

void ParseQueryString(std::string_view query, HttpRequest& request)
{
    while (true) {
        size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        if (!pair.empty()) {
            size_t equals = pair.find('=');
            std::string name;
            // Only the name has "." replaced, and the name is not URL-decoded while the value is.
            // "a.b=x%20y&&c" stores a_dot_b="x y" and c="", and skips the empty pair.
            for (char c : pair.substr(0, equals)) {
                if (c == '.')
                    name += "_dot_";
                else
                    name += c;
            }
            std::string value = equals == std::string_view::npos ? std::string() : UrlDecode(pair.substr(equals + 1));
            if (name.size() <= kMaxVariableNameSize)
                request.StoreVariable(name, std::move(value));
        }
        if (end == std::string_view::npos)
            return;
        query.remove_prefix(end + 1);
    }
}
