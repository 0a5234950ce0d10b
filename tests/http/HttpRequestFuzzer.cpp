// libFuzzer target for the request side of the HTTP server: whatever bytes
// a local program sends are cut into heads, parsed (request line, headers,
// ranges, query, credentials), decoded as a path and answered with a head.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/HttpAnswerHead.h"
#include "http/HttpRequest.h"
#include "http/HttpText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        size_t end = FindRequestHeadEnd(input);
        std::string_view head = input.substr(0, end);
        HttpRequest request;
        std::string requestLine;
        if (ParseRequestHead(head, request, requestLine) == HttpParseResult::Ok) {
            std::string decoded = UrlDecode(request.path);
            HttpAnswerHead answer;
            answer.protocolVersion = request.protocolVersion;
            answer.closeConnection = request.closeConnection;
            answer.status = decoded;
            answer.contentType = request.userAgent;
            answer.contentLength = static_cast<int64_t>(decoded.size());
            if (request.hasRange) {
                answer.range = HttpAnswerHead::Range::Bytes;
                answer.rangeFirst = request.rangeStart;
                answer.rangeLast = request.rangeEnd;
                answer.entitySize = request.rangeStart + 1;
            }
            (void)BuildAnswerHead(answer, static_cast<time_t>(request.rangeStart));
        }
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end);
    }
    return 0;
}
