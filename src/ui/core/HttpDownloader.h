// The native downloader of the update checker: plain HTTP GET, following at
// most 5 redirects, the body stored in a file.
#pragma once

#include <cstdint>
#include <string>

#include "ui/core/UpdateChecker.h"

struct HttpUrl {
    std::string host;
    uint16_t port = 80;
    std::string path; // from the first "/", "/" when there is none
};
// Only "http://" addresses; false for any other or a malformed one.
bool ParseHttpUrl(const std::string& url, HttpUrl& parsed);

class HttpDownloader final : public UpdateDownloader {
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr int kReceiveTimeoutSeconds = 30;

    // error: the HTTP status of a refused download, else an errno value.
    bool Download(const std::string& url, const std::string& path, long& error) override;
};
