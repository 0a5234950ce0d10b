// One question to the directory service and its answer. The directory
// matches names by substring on some servers, so a search for one account
// by name keeps only the results whose name is exactly that one, ignoring
// case.
//
// The library keeps a pointer to the handler until the answer comes or its
// Search object goes; the manager keeps the handler at least that long.
#pragma once

#include <string>

#include <gloox/searchhandler.h>

#include "xmpp/AccountManager.h"

class DirectorySearch : public gloox::SearchHandler {
public:
    // `exactName` empty: every result counts.
    DirectorySearch(AccountManagerCallbacks& callbacks, std::string exactName)
        : _callbacks(callbacks), _exactName(std::move(exactName))
    {
    }

    bool Answered() const { return _answered; }

    void handleSearchFields(const gloox::JID& directory, int fields, const std::string& instructions) override;
    void handleSearchFields(const gloox::JID& directory, const gloox::DataForm* form) override;
    void handleSearchResult(const gloox::JID& directory, const gloox::SearchResultList& resultList) override;
    void handleSearchResult(const gloox::JID& directory, const gloox::DataForm* form) override;
    void handleSearchError(const gloox::JID& directory, const gloox::Error* error) override;

    // The account (local part of the address) of one result.
    static std::string AccountOf(const gloox::SearchFieldStruct& result);

private:
    AccountManagerCallbacks& _callbacks;
    const std::string _exactName;
    bool _answered = false;
};
