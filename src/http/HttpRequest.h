// One request as the embedded HTTP server reads it: the request line, the
// few header lines it acts on, and the query variables.
//
// The parser is pure: it takes the bytes of one complete head (request line
// through the empty line) and fills an HttpRequest. It never sees a socket,
// and nothing it reads is trusted: every copy is bounded, every number is
// checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A head may not be longer than this, end of head included.
inline constexpr size_t kMaxRequestHeadSize = 10240;
// The longest request path kept (longer targets are cut).
inline constexpr size_t kMaxRequestPathSize = 10239;
// Longest query variable name, after "." became "_dot_"; longer names are
// dropped rather than cut, so two long names can never become one.
inline constexpr size_t kMaxVariableNameSize = 49;
// Decoded Basic credentials and the password taken from them.
inline constexpr size_t kMaxCredentialsSize = 1023;
inline constexpr size_t kMaxPasswordSize = 127;

// All values given under one name, in arrival order.
struct HttpVariable {
    std::string name;
    std::vector<std::string> values;
};

struct HttpRequest {
    int method = 0; // 1 = GET
    int authLength = 0; // length of the decoded Basic credentials; 0 = none
    bool closeConnection = false; // "Connection: Close"
    // A usable "Range: bytes=first-[last]"; rangeEnd is -1 when no last
    // byte was given. Suffix ranges, a Range without "=" and a last byte
    // below the first leave hasRange false.
    bool hasRange = false;
    int64_t rangeStart = 0;
    int64_t rangeEnd = -1;
    double daapVersion = 0;
    double protocolVersion = 1.0;
    std::string path; // normalised, without the query
    std::string userAgent;
    std::string acceptEncoding;
    std::string authPassword;
    // One entry per distinct name, in order of first arrival.
    std::vector<HttpVariable> variables;

    // The first value given under `name` (exact match), or null.
    const std::string* FindVariable(std::string_view name) const;
    // Appends to the chain of `name` (leading blanks and tabs skipped), or
    // starts a new one at the end of the list.
    void StoreVariable(std::string_view name, std::string value);
};

enum class HttpParseResult {
    Ok,
    MethodNotImplemented, // answer 501
    VersionNotSupported, // answer 505
};

// Where the head at the start of `input` ends: the offset just past the
// empty line that closes it ("\r\n\r\n", or a bare "\n" for either line
// end), looking at no more than `limit` bytes. npos while no end is there.
size_t FindRequestHeadEnd(std::string_view input, size_t limit = kMaxRequestHeadSize);

// Parses one complete head into `request` (which the caller has reset). An
// empty request line leaves the path empty. `requestLine` receives the first
// line, for the log of a refused method.
HttpParseResult ParseRequestHead(std::string_view head, HttpRequest& request, std::string& requestLine);

// Reads "name=value&..." into the request's variables: "." in a name becomes
// "_dot_", values are URL-decoded, a pair without "=" has an empty value.
void ParseQueryString(std::string_view query, HttpRequest& request);
