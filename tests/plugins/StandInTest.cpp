// The stand-in player itself: title formatting, the tree and the queries
// behave as the plug-ins rely on.
#include <cstring>
#include <string>

#include "StandInPlayer.h"
#include "winelib/WineCheck.h"

namespace {

using stand_in::StandInPlayer;

// Shared with tagValue through the void* context; counts every tag asked for, with or without a
// value.
struct TagContext {
    int calls = 0;
};

// Tags "artist" and "title" have values, "empty" has an empty one, others
// none. Each value is a fresh copy the release callback frees.
WCHAR* __cdecl tagValue(const WCHAR* tag, void* context)
{
    // Counted before the lookup, so tags without values still count.
    ++static_cast<TagContext*>(context)->calls;
    const std::u16string name(reinterpret_cast<const char16_t*>(tag));
    std::u16string value;
    if (name == u"artist")
        value = u"Björk";
    else if (name == u"title")
        value = u"Jóga";
    else if (name != u"empty")
        return nullptr;
    // Allocated with new[] to match delete[] in releaseValue. The empty tag still gets a one-unit
    // allocation, so it counts as a value handed out and released.
    auto* copy = new WCHAR[value.size() + 1];
    std::memcpy(copy, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
    return copy;
}

void __cdecl releaseValue(WCHAR* value)
{
    delete[] value;
}

// The output buffer is always 64 units, so a smaller outLength tests truncation without
// overflowing it.
std::u16string format(StandInPlayer& player, const char16_t* pattern, TagContext& context, int32_t outLength = 64)
{
    WCHAR out[64] = {};
    player::TitleFormat request = {reinterpret_cast<const WCHAR*>(pattern), &context, out, outLength, tagValue,
                                   releaseValue};
    // SendMessageW runs the player's handler before returning, so out and the player's counters
    // are final when it returns.
    SendMessageW(player.MainWindow(), player::kPlayerMessage, reinterpret_cast<WPARAM>(&request),
                 player::kFormatTitle);
    return std::u16string(reinterpret_cast<const char16_t*>(out));
}

WINE_TEST(FormatsTitlesThroughTheTagCallback)
{
    StandInPlayer player;
    CHECK(player.HasWindows());
    // tags is the number of callback calls, and values is how many returned strings the player
    // released. %missing% is asked for but returns null, giving two tags and one value. In
    // "%artist% 100%" the artist is fetched and released before the lone % turns the result into
    // the error text.
    struct Case {
        const char16_t* pattern;
        const char16_t* expected;
        int tags;
        int values;
    } cases[] = {
        {u"plain text", u"plain text", 0, 0},
        {u"%artist% - %title%", u"Björk - Jóga", 2, 2},
        {u"C:\\%artist%\\%missing%x", u"C:\\Björk\\x", 2, 1},
        {u"[%empty%]", u"[]", 1, 1},
        {u"%artist% 100%", u"[SYNTAX ERROR IN FORMAT STRING]", 1, 1},
        {u"%", u"[SYNTAX ERROR IN FORMAT STRING]", 0, 0},
    };
    // Releases are counted as differences, because the player's counters keep growing across
    // cases.
    for (const Case& c : cases) {
        TagContext context;
        const int releasedBefore = player.valuesReleased;
        CHECK_EQ(std::u16string(c.expected), format(player, c.pattern, context));
        CHECK_EQ(c.tags, context.calls);
        CHECK_EQ(c.values, player.valuesReleased - releasedBefore);
    }
    // Over all cases, every value handed out was released.
    CHECK_EQ(player.valuesGiven, player.valuesReleased);
    TagContext context;
    // An outLength of 4 leaves room for three characters and the terminator: "Bjö".
    CHECK_EQ(std::u16string(u"Bjö"), format(player, u"%artist%", context, 4));
}

// WPARAM carries a record pointer, or, for the walk and delete codes, an id cast to a pointer.
INT_PTR treeMessage(StandInPlayer& player, void* record, LPARAM code)
{
    return SendMessageW(player.LibraryWindow(), player::kLibraryMessage, reinterpret_cast<WPARAM>(record), code);
}

WINE_TEST(KeepsTheTreeInTheOrderOfItsOperations)
{
    StandInPlayer player;
    char rootTitle[] = "Root";
    // The add writes the new id back into root.id and also returns it.
    player::TreeItem root = {sizeof(player::TreeItem), 0, 0, rootTitle, 0, 1, 0};
    const INT_PTR rootId = treeMessage(player, &root, player::kTreeAdd);
    CHECK(rootId != 0);
    CHECK_EQ(static_cast<int64_t>(rootId), static_cast<int64_t>(root.id));

    // Insert "b" first, "d" after it, "a" first, then "c" after "b".
    char b[] = "b", d[] = "d", a[] = "a";
    // A second field of 0 puts the new item first among rootId's children, and an id puts it after
    // that sibling. b gives [b]; d after b gives [b,d]; a first gives [a,b,d]; c after b gives
    // [a,b,c,d].
    player::TreeItem item = {sizeof(player::TreeItem), 0, rootId, b, 0, 0, 0};
    const INT_PTR bId = treeMessage(player, &item, player::kTreeInsertAfter);
    item = {sizeof(player::TreeItem), bId, rootId, d, 0, 0, 0};
    const INT_PTR dId = treeMessage(player, &item, player::kTreeInsertAfter);
    item = {sizeof(player::TreeItem), 0, rootId, a, 0, 0, 0};
    treeMessage(player, &item, player::kTreeInsertAfter);
    WCHAR c[] = L"c";
    player::TreeItemWide wideItem = {sizeof(player::TreeItemWide), bId, rootId, c, 0, 0, 0};
    // The wide insert follows the same ordering as the narrow ones.
    treeMessage(player, &wideItem, player::kTreeInsertAfterWide);

    std::u16string order;
    // Walks root's children from the first child through next siblings until an id of 0.
    for (INT_PTR id = treeMessage(player, reinterpret_cast<void*>(rootId), player::kTreeFirstChild); id != 0;
         id = treeMessage(player, reinterpret_cast<void*>(id), player::kTreeNextSibling)) {
        char title[8] = {};
        player::TreeItem read = {sizeof(player::TreeItem), id, 0, title, sizeof title, 0, 0};
        // The title read returns 1; only its first character is kept, to spell the order.
        CHECK_EQ(1, static_cast<int>(treeMessage(player, &read, player::kTreeTitle)));
        order += static_cast<char16_t>(title[0]);
    }
    CHECK_EQ(std::u16string(u"abcd"), order);

    // Renaming (wide update) and deleting.
    WCHAR renamed[] = L"Dee";
    wideItem = {sizeof(player::TreeItemWide), dId, rootId, renamed, 0, 0, 2};
    // The wide update renames d in place, and the name is read back through the wide title call.
    CHECK_EQ(1, static_cast<int>(treeMessage(player, &wideItem, player::kTreeUpdateWide)));
    WCHAR title[8] = {};
    player::TreeItemWide read = {sizeof(player::TreeItemWide), dId, 0, title, 8, 0, 0};
    treeMessage(player, &read, player::kTreeTitleWide);
    CHECK_EQ(std::u16string(u"Dee"), std::u16string(reinterpret_cast<const char16_t*>(title)));
    // Deleting b leaves three children; deleting it a second time finds nothing and returns 0.
    CHECK_EQ(1, static_cast<int>(treeMessage(player, reinterpret_cast<void*>(bId), player::kTreeDelete)));
    CHECK_EQ(3u, static_cast<unsigned>(player.ChildrenOf(rootId).size()));
    CHECK_EQ(0, static_cast<int>(treeMessage(player, reinterpret_cast<void*>(bId), player::kTreeDelete)));
}

WINE_TEST(QueriesHonourTheMaximumAndCountOpenResults)
{
    StandInPlayer player;
    player.library = {u"C:\\a.mp3", u"C:\\b.mp3", u"C:\\c.mp3"};
    struct Case {
        int32_t maximum;
        bool fail;
        LRESULT answer;
        int32_t count;
    } cases[] = {{10, false, 1, 3}, {2, false, 1, 2}, {0, false, 1, 0}, {10, true, 0, 0}};
    for (const Case& c : cases) {
        player.failQueries = c.fail;
        player::LibraryQuery query = {L"filename != \"\"", c.maximum, {nullptr, 0, 0}};
        CHECK_EQ(static_cast<int64_t>(c.answer), static_cast<int64_t>(treeMessage(player, &query, player::kRunQuery)));
        CHECK_EQ(c.count, query.results.count);
        if (c.count > 0)
            CHECK_EQ(std::u16string(u"C:\\a.mp3"),
                     std::u16string(reinterpret_cast<const char16_t*>(query.results.items[0].filename)));
        // Even a failed or empty query leaves one result set open until it is released.
        CHECK_EQ(1, player.openResultSets);
        treeMessage(player, &query, player::kReleaseQuery);
        CHECK_EQ(0, player.openResultSets);
    }
}

}  // namespace
