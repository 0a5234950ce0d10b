/*
 * Serves resource texts from a table compiled in from DesktopTexts.inc. A static_assert keeps the
 * ids strictly ascending with each id once, which is what lets LoadText binary-search them.
 */
#include "ui/core/StringSource.h"

#include <algorithm>
#include <iterator>

namespace {

struct TextEntry {
    int id;
    const char16_t* text;
};

// u"" before each literal makes the whole concatenation UTF-16.
#define TPN_TEXT(id, text) {id, u"" text},
constexpr TextEntry kTexts[] = {
#include "ui/core/DesktopTexts.inc"
};
#undef TPN_TEXT

constexpr bool IsSortedById() {
    for (size_t i = 1; i < std::size(kTexts); ++i)
        if (kTexts[i - 1].id >= kTexts[i].id)
            return false;
    return true;
}
static_assert(IsSortedById(), "the text table is sorted by id, each id once");

} // namespace

// An unknown id returns false and leaves text untouched.
bool BuiltInStringSource::LoadText(int id, std::u16string& text) const {
    auto found = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                                  [](const TextEntry& entry, int wanted) { return entry.id < wanted; });
    if (found == std::end(kTexts) || found->id != id)
        return false;
    text = found->text;
    return true;
}
