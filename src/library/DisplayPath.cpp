/*
 * Joins components with '|' and splits them back. Empty components survive: {"a", "", "b"} gives
 * "a||b" and three components again. A lone empty component joins to "", which splits to none.
 */
#include "library/DisplayPath.h"

namespace {

constexpr char kSeparator = '|';

} // namespace

std::string JoinDisplayPath(const std::vector<std::string>& components)
{
    std::string joined;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            joined += kSeparator;
        joined += components[i];
    }
    return joined;
}

std::vector<std::string> SplitDisplayPath(const std::string& joined)
{
    std::vector<std::string> components;
    if (joined.empty())
        return components;
    size_t start = 0;
    for (;;) {
        const size_t end = joined.find(kSeparator, start);
        // The last component runs to the text's end; a trailing '|' yields a final empty one.
        components.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return components;
        start = end + 1;
    }
}
