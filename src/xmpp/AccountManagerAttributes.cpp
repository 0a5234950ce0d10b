// The account manager's vCards (e-mail address and full name of accounts),
// directory searches and chat messages.
#include <memory>

#include <gloox/chatstatefilter.h>
#include <gloox/message.h>
#include <gloox/messageeventfilter.h>
#include <gloox/rostermanager.h>
#include <gloox/tag.h>
#include <gloox/vcard.h>

#include "config/ConfigManager.h"
#include "foundation/TpnLog.h"
#include "xmpp/AccountManagerGlooxImpl.h"
#include "xmpp/RosterModel.h"

namespace {

// Search fields as the library numbers them; the last name is never asked.
constexpr int kFieldFirstName = 1;
// The values are distinct bits, so search() can OR them together: a query with a nick and an
// e-mail gives 4 | 8 = 12.
constexpr int kFieldNick = 4;
constexpr int kFieldEmail = 8;

} // namespace

// The directory address is the configured default domain with a "search." prefix, so the domain
// example.org gives search.example.org.
gloox::JID AccountManagerGlooxImpl::DirectoryAddress() const
{
    return gloox::JID("search." + _config.XmppDefaultDomain());
}

// Callbacks get a user name even when the sender has none, because the own account's name stands
// in for it.
std::string AccountManagerGlooxImpl::accountOf(const gloox::JID& jid) const
{
    // The server answers a fetch of the own vCard without a sender.
    return jid.username().empty() ? _ownAddress.username() : jid.username();
}

// This only starts the fetch. The answer comes later through handleVCard, or through
// handleVCardResult for an account without a vCard, and both report it through
// OnRetrieveAccountAttributes. A null account asks for the own vCard. When there is no connection,
// the call returns without any callback.
void AccountManagerGlooxImpl::RetrieveAccountAttributes(const char* account)
{
    if (!checkConnected() || !_vCardManager)
        return;
    // The own vCard lives at the bare address: a full one reaches this
    // client, which does not answer for it.
    _vCardManager->fetchVCard(account ? accountAddress(account) : _ownAddress.bareJID(), this);
}

// Empty fields are left out of the vCard. The outcome arrives in handleVCardResult, which during a
// new-account login finishes the login instead of calling OnStoreAccountAttributes.
void AccountManagerGlooxImpl::StoreAccountAttributes(const AccountAttributes& attributes)
{
    if (!checkConnected() || !_vCardManager)
        return;
    // The request takes the vCard over.
    auto* vcard = new gloox::VCard();
    if (!attributes.email.empty())
        vcard->addEmail(attributes.email, gloox::VCard::AddrTypeInet);
    if (!attributes.fullName.empty())
        vcard->setFormattedname(attributes.fullName);
    _vCardManager->storeVCard(vcard, this);
}

// Always fetches by bare address, so a resource in address is dropped. With stripPrefix set, the
// address first goes through roster::StripInvitationPrefix.
void AccountManagerGlooxImpl::fetchVCard(const gloox::JID& address, bool stripPrefix)
{
    if (!_vCardManager)
        return;
    const std::string bare = address.bare();
    _vCardManager->fetchVCard(gloox::JID(stripPrefix ? roster::StripInvitationPrefix(bare) : bare), this);
}

// Requests the own vCard and one vCard per roster entry; each answer arrives separately through
// handleVCard. Entries without a subscription in either direction are fetched with the prefix
// stripped.
void AccountManagerGlooxImpl::fetchAllVCards()
{
    if (!_client || !_client->rosterManager())
        return;
    fetchVCard(_ownAddress.bareJID(), false);
    for (const auto& [key, item] : *_client->rosterManager()->roster())
        fetchVCard(item->jidJID(), item->subscription() == gloox::S10nNone);
}

// The caller still gets an answer for the account, with both fields empty.
void AccountManagerGlooxImpl::reportNoVCard(const gloox::JID& jid)
{
    TPN_LOG(TPN_INFO, "No vcard for %s", jid.full().c_str());
    _callbacks->OnRetrieveAccountAttributes(new AccountAttributes(), accountOf(jid).c_str());
}

void AccountManagerGlooxImpl::handleVCard(const gloox::JID& jid, const gloox::VCard* vcard)
{
    // The library deletes the vCard after this call.
    if (!vcard) {
        reportNoVCard(jid);
        return;
    }
    // vcard->tag() builds a new Tag; the unique_ptr frees it after it is logged.
    const std::unique_ptr<gloox::Tag> tag(vcard->tag());
    TPN_LOG(TPN_INFO, "Received vcard for %s: %s", jid.full().c_str(), tag ? tag->xml().c_str() : "");
    auto* attributes = new AccountAttributes();
    const gloox::VCard::EmailList& emails = vcard->emailAddresses();
    // Only the first e-mail address is kept.
    if (!emails.empty())
        attributes->email = emails.front().userid;
    attributes->fullName = vcard->formattedname();
    _callbacks->OnRetrieveAccountAttributes(attributes, accountOf(jid).c_str());
}

void AccountManagerGlooxImpl::handleVCardResult(gloox::VCardHandler::VCardContext context, const gloox::JID& jid,
                                                gloox::StanzaError error)
{
    // An account that never stored a vCard has none to fetch.
    if (context == gloox::VCardHandler::FetchVCard && error == gloox::StanzaErrorItemNotFound) {
        reportNoVCard(jid);
        return;
    }
    // The library reports success as "no error condition".
    if (error != gloox::StanzaErrorUndefined) {
        TPN_LOG(TPN_ERROR, "Failed to store VCard: Context: %d, jid: %s, error: %d", static_cast<int>(context),
                jid.full().c_str(), static_cast<int>(error));
        // onConnect started this store as the last step of a new-account login. A failure then
        // ends the session by disconnecting, and no store result is reported.
        if (_newAccountFlag) {
            _newAccountFlag = false;
            _client->disconnect();
        } else {
            _callbacks->OnStoreAccountAttributes(false);
        }
        return;
    }
    TPN_LOG(TPN_INFO, "VCard stored: Context: %d, jid: %s", static_cast<int>(context), jid.full().c_str());
    // The flag is cleared before the login is reported, so any later store result is reported as
    // an ordinary store.
    if (_newAccountFlag) {
        _newAccountFlag = false;
        reportLoggedIn();
    } else {
        _callbacks->OnStoreAccountAttributes(true);
    }
}

void AccountManagerGlooxImpl::FindAccounts(const AccountSearchQuery& query)
{
    search(query, std::string());
}

void AccountManagerGlooxImpl::FindAccountsByEmail(const char* email)
{
    // A null e-mail becomes an empty query field, which search() leaves out of the field mask.
    search(AccountSearchQuery{"", "", email ? email : ""}, std::string());
}

// Searches by first name with the account name and hands the same name to the DirectorySearch as
// exactName. A null account becomes an empty search.
void AccountManagerGlooxImpl::InviteAccountIfExists(const char* account)
{
    const std::string name = account ? account : "";
    search(AccountSearchQuery{name, "", ""}, name);
}

void AccountManagerGlooxImpl::search(const AccountSearchQuery& query, const std::string& exactName)
{
    if (!checkConnected() || !_search)
        return;
    // The mask tells the directory which non-empty query entries to match on; an all-empty query
    // sends 0.
    int fields = 0;
    if (!query.nick.empty())
        fields |= kFieldNick;
    if (!query.firstName.empty())
        fields |= kFieldFirstName;
    if (!query.email.empty())
        fields |= kFieldEmail;
    // Searches that are already answered are dropped before each new one, so the list does not
    // keep finished handlers.
    _searches.remove_if([](const std::unique_ptr<DirectorySearch>& done) { return done->Answered(); });
    // The handler must live until the directory answers, so _searches keeps it. replaceClient
    // clears the list after destroying the Search object.
    _searches.push_back(std::make_unique<DirectorySearch>(*_callbacks, exactName));
    _search->search(DirectoryAddress(), fields, gloox::SearchFieldStruct(query.firstName, "", query.nick, query.email),
                    _searches.back().get());
}

// Makes session the current one and routes its messages, message events and chat states to this
// object.
void AccountManagerGlooxImpl::takeSession(gloox::MessageSession* session)
{
    _messageSession = session;
    session->registerMessageHandler(this);
    // The session owns its filters and deletes them with itself.
    (new gloox::MessageEventFilter(session))->registerMessageEventHandler(this);
    (new gloox::ChatStateFilter(session))->registerChatStateHandler(this);
}

// Hands the current session back to the client for deletion. The pointer is cleared even when
// there is no client.
void AccountManagerGlooxImpl::disposeSession()
{
    if (_messageSession && _client)
        _client->disposeMessageSession(_messageSession);
    _messageSession = nullptr;
}

// Each send opens a new session to the peer and replaces the previous one. With a resource the
// message goes to that resource; otherwise it goes to the bare account address.
void AccountManagerGlooxImpl::SendMessage(const XmppMessage& message)
{
    if (!checkConnected())
        return;
    gloox::JID peer = accountAddress(message.account.c_str());
    if (!message.resource.empty())
        peer.setResource(message.resource);
    // The old session is disposed before the new one is created, so _messageSession never points
    // at a session that has been deleted.
    disposeSession();
    // The session registers itself with the client, which owns it.
    takeSession(new gloox::MessageSession(_client.get(), peer));
    _messageSession->send(message.body, message.subject);
}

void AccountManagerGlooxImpl::handleMessageSession(gloox::MessageSession* session)
{
    TPN_LOG(TPN_INFO, "got new message session\n");
    // A session the client creates for incoming chat replaces the current one. The same session is
    // not disposed, because it is taken again on the next line.
    if (session != _messageSession)
        disposeSession();
    takeSession(session);
}

void AccountManagerGlooxImpl::handleMessage(const gloox::Message& message, gloox::MessageSession*)
{
    // "default" selects the body and subject without a language tag.
    const std::string body = message.body("default");
    TPN_LOG(TPN_INFO, "Received Message: %s", body.c_str());
    _callbacks->OnMessageReceived(new XmppMessage{message.from().username(), body, message.subject("default"),
                                                  message.from().resource()});
}

void AccountManagerGlooxImpl::handleMessageEvent(const gloox::JID& from, gloox::MessageEventType event)
{
    TPN_LOG(TPN_INFO, "received message event: %d from: %s\n", static_cast<int>(event), from.full().c_str());
}

void AccountManagerGlooxImpl::handleChatState(const gloox::JID& from, gloox::ChatStateType state)
{
    TPN_LOG(TPN_INFO, "received chat state: %d from: %s\n", static_cast<int>(state), from.full().c_str());
}
