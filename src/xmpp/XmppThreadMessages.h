// The requests the window side posts to the XMPP worker thread, and who
// frees their payloads: strings are strdup copies (freed with free), records
// are new objects (deleted), the callback messages carry a MessageTarget and
// the window message id to post to it.
#pragma once

#include <cstdint>

#include "platform/ThreadMessageQueue.h"

// The first message id of the program's own.
constexpr uint32_t WM_USER = 1024;

enum XmppThreadMessageId : uint32_t {
    WM_XMPP_EXIT = WM_USER + 1,                          // 1025, no payload
    WM_XMPP_LOGIN = WM_USER + 2,                         // account, password
    WM_XMPP_DISCONNECT = WM_USER + 3,                    // no payload
    WM_XMPP_LOGIN_NEW_ACCOUNT = WM_USER + 4,             // account, password
    WM_XMPP_INVITE_ACCOUNT = WM_USER + 5,                // account
    WM_XMPP_INVITE_IF_EXISTS = WM_USER + 6,              // account
    WM_XMPP_ACCEPT_INVITATION = WM_USER + 7,             // account
    WM_XMPP_DECLINE_INVITATION = WM_USER + 8,            // account
    WM_XMPP_DELETE_FROM_ROSTER = WM_USER + 9,            // account
    WM_XMPP_CHANGE_PASSWORD = WM_USER + 10,              // new password
    WM_XMPP_STORE_ATTRIBUTES = WM_USER + 11,             // AccountAttributes
    WM_XMPP_SEND_MESSAGE = WM_USER + 12,                 // XmppMessage
    WM_XMPP_SET_CONNECTION_STATUS_CALLBACK = WM_USER + 13, // target, message id
    WM_XMPP_SET_ROSTER_UPDATE_CALLBACK = WM_USER + 14,
    WM_XMPP_SET_PASSWORD_CHANGE_CALLBACK = WM_USER + 15,
    WM_XMPP_SET_ATTRIBUTE_UPDATE_CALLBACK = WM_USER + 16,
    WM_XMPP_SET_BUDDY_NOT_FOUND_CALLBACK = WM_USER + 17,
    WM_XMPP_SET_MESSAGE_RECEIVED_CALLBACK = WM_USER + 18, // 1042
};

// Frees what a request carries, for one that was not (or will not be) handled.
void FreeXmppRequestPayload(const ThreadMessage& message);
