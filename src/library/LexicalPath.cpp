/*
 * Resolves an absolute path by its text, splitting on '/' into segments that point into the input
 * and joining them again.
 */
#include "library/LexicalPath.h"

#include <vector>

bool NormalizeAbsolutePath(std::string_view path, std::string& normalized)
{
    normalized.clear();
    if (path.empty() || path.front() != '/')
        return false;
    std::vector<std::string_view> segments;
    size_t start = 1;
    // The loop uses <= so the text after the last '/' is still read. For "/a//b/./c/../d/" the
    // segments end as a, b, d, giving "/a/b/d".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." with nothing left to remove climbs above the root: "/.." is refused.
            if (segments.empty())
                return false;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    for (std::string_view segment : segments) {
        normalized += '/';
        normalized += segment;
    }
    if (normalized.empty())
        normalized = "/";
    return true;
}
