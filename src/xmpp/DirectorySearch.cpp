/*
 * Handles the directory service's answers to a single search. A result list is turned into account
 * matches, kept only on an exact name match when one was given, and reported through
 * OnFindAccountsComplete as a success. An error reports failure with no matches. Each answer or
 * error sets _answered. The search-fields answers only log, and a results form marks the search
 * answered without any callback.
 */
#include "xmpp/DirectorySearch.h"

#include <memory>

#include <gloox/tag.h>

#include "foundation/TpnLog.h"

// The library's tag() returns a new Tag, which the unique_ptr deletes. A null tag gives an empty
// account.
std::string DirectorySearch::AccountOf(const gloox::SearchFieldStruct& result)
{
    // The result's address is only reachable through its XML form.
    const std::unique_ptr<gloox::Tag> tag(result.tag());
    return tag ? gloox::JID(tag->findAttribute("jid")).username() : std::string();
}

void DirectorySearch::handleSearchFields(const gloox::JID& directory, int fields, const std::string& instructions)
{
    TPN_LOG(TPN_INFO, "Received search fields info: Dir: %s, fields: %d, instructions: %s", directory.full().c_str(),
            fields, instructions.c_str());
}

void DirectorySearch::handleSearchFields(const gloox::JID& directory, const gloox::DataForm*)
{
    // The library owns the form.
    TPN_LOG(TPN_WARNING, "(Unexpected) Received search fields form: dir: %s", directory.full().c_str());
}

void DirectorySearch::handleSearchResult(const gloox::JID& directory, const gloox::DataForm*)
{
    TPN_LOG(TPN_WARNING, "(Unexpected) Received search results form: dir: %s", directory.full().c_str());
    _answered = true;
}

void DirectorySearch::handleSearchResult(const gloox::JID&, const gloox::SearchResultList& resultList)
{
    TPN_LOG(TPN_INFO, "Received search results (%d)", static_cast<int>(resultList.size()));
    std::vector<AccountMatch> matches;
    for (const gloox::SearchFieldStruct* result : resultList) {
        AccountMatch match{AccountOf(*result), result->email(), result->first()};
        // The exact-name test is case-insensitive: "Bob" keeps "bob" but drops "bobby".
        if (_exactName.empty() || CompareNamesIgnoringCase(match.account, _exactName) == 0)
            matches.push_back(std::move(match));
    }
    _answered = true;
    _callbacks.OnFindAccountsComplete(true, matches);
}

void DirectorySearch::handleSearchError(const gloox::JID& directory, const gloox::Error*)
{
    TPN_LOG(TPN_ERROR, "Search Error. Dir: %s", directory.full().c_str());
    _answered = true;
    _callbacks.OnFindAccountsComplete(false, {});
}
