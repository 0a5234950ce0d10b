#include "ui/core/HttpDownloader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ui/core/HttpAnswerReader.h"

namespace {

// Installers are a few megabytes; nothing the update server sends is larger.
constexpr uint64_t kDownloadLimit = uint64_t{1} << 30;


} // namespace

bool ParseHttpUrl(const std::string& url, HttpUrl& parsed) {
    constexpr std::string_view scheme = "http://";
    if (url.size() <= scheme.size() || url.compare(0, scheme.size(), scheme) != 0)
        return false;
    const size_t hostStart = scheme.size();
    const size_t pathStart = url.find('/', hostStart);
    std::string authority = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    // Resetting brings back the default port 80, so no port from an earlier parse survives.
    parsed = HttpUrl();
    parsed.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    // A space or line break in the path would split or extend the request line that Download
    // writes, so such a path is refused.
    if (parsed.path.find_first_of(" \r\n") != std::string::npos)
        return false;
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // At most five digits, so strtol cannot overflow; "0" and 65536 to 99999 fail the range
        // check below, and "host:" fails here as an empty port.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long number = std::strtol(port.c_str(), nullptr, 10);
        if (number < 1 || number > 65535)
            return false;
        parsed.port = static_cast<uint16_t>(number);
        authority.resize(colon);
    }
    // Checked after the port is cut off: ":80" leaves an empty host and is refused, and any "@"
    // refuses an address with user information.
    if (authority.empty() || authority.find_first_of("@ \r\n") != std::string::npos)
        return false;
    parsed.host = authority;
    return true;
}

// Each pass is one request: with kMaxRedirects at 5 there are at most 6 requests. error receives
// an errno value for local failures and the HTTP status for a refused answer.
bool HttpDownloader::Download(const std::string& url, const std::string& path, long& error) {
    std::string current = url;
    for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        HttpUrl target;
        if (!ParseHttpUrl(current, target)) {
            error = EINVAL;
            return false;
        }
        const int socket = ConnectTcp(target.host, target.port, kReceiveTimeoutSeconds);
        if (socket < 0) {
            error = ECONNREFUSED;
            return false;
        }
        // The Host header names the port only when it is not 80, for example "Host: server:8080".
        const std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host +
                                    (target.port != 80 ? ":" + std::to_string(target.port) : std::string()) +
                                    "\r\nConnection: close\r\n\r\n";
        HttpAnswerReader reader(socket);
        HttpAnswerHead head;
        if (!SendAll(socket, request.data(), request.size()) || !reader.ReadHead(head)) {
            ::close(socket);
            error = EPROTO;
            return false;
        }
        // A 3xx answer without a Location header is not followed; it ends below as a refused
        // status.
        if (head.status >= 300 && head.status < 400 && !head.location.empty()) {
            ::close(socket);
            // A path alone stays on the same server.
            current = head.location[0] == '/' ? "http://" + target.host + ":" + std::to_string(target.port) + head.location
                                              : head.location;
            continue;
        }
        if (head.status != 200) {
            ::close(socket);
            error = head.status;
            return false;
        }
        // The file is opened only after a 200, so a redirect or a refusal never truncates an
        // existing file.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        const bool stored = file && reader.ReadBody(head, kDownloadLimit, [&file](const char* data, size_t size) {
            file.write(data, static_cast<std::streamsize>(size));
            return static_cast<bool>(file);
        });
        ::close(socket);
        // Closing flushes the buffered data, and testing file afterwards also catches a failure of
        // that last write.
        file.close();
        if (!stored || !file) {
            ::unlink(path.c_str());
            error = EIO;
            return false;
        }
        return true;
    }
    // This is reached after six redirect answers in a row.
    error = ELOOP;
    return false;
}
