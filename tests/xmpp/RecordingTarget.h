// A window for the worker's results: records what it is posted and takes
// the payload over as the receiver of its kind of message does; or refuses
// every post.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"
#include "xmpp/AccountManager.h"

namespace xmpp_test {

// A target that takes ownership of what it is posted, for one payload kind chosen at construction.
// A refusing target returns false before touching the pointers, so in that case freeing them stays
// with the sender.
class RecordingTarget : public MessageTarget {
public:
    enum Payload { None, Roster, Attributes, Message };
    struct Post {
        uint32_t messageId;
        uintptr_t wParam;
        intptr_t lParam;
        std::string detail; // what the payload said
    };

    explicit RecordingTarget(Payload payload, bool refuses = false) : _payload(payload), _refuses(refuses) {}

    // For each kind, wParam is wrapped in a unique_ptr and freed when the case ends, so a sender
    // must not use it after a successful post.
    bool post(uint32_t messageId, uintptr_t wParam, intptr_t lParam) override
    {
        if (_refuses)
            return false;
        Post posted{messageId, wParam, lParam, ""};
        switch (_payload) {
        case Roster: {
            const std::unique_ptr<RosterReport> roster(reinterpret_cast<RosterReport*>(wParam));
            posted.detail = std::to_string(roster->size()) + " lines";
            break;
        }
        case Attributes: {
            const std::unique_ptr<AccountAttributes> attributes(reinterpret_cast<AccountAttributes*>(wParam));
            // For Attributes, lParam is a C string released with std::free, so the sender has to
            // allocate it with malloc or a function of that family.
            char* account = reinterpret_cast<char*>(lParam);
            posted.detail = std::string(account) + " " + attributes->email + " " + attributes->fullName;
            std::free(account);
            break;
        }
        case Message: {
            const std::unique_ptr<XmppMessage> message(reinterpret_cast<XmppMessage*>(wParam));
            posted.detail = message->account + " " + message->body;
            break;
        }
        case None:
            break;
        }
        // Posts can arrive on the worker thread while the test thread reads Posts, so the vector
        // is guarded.
        std::lock_guard<std::mutex> lock(_mutex);
        _posts.push_back(posted);
        return true;
    }
    // The log line in XmppSessionTest expects this value as the first PostMessage argument.
    long id() const override { return 77; }

    // Returns a copy, so the caller can inspect it while more posts arrive.
    std::vector<Post> Posts()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _posts;
    }

private:
    const Payload _payload;
    const bool _refuses;
    std::mutex _mutex;
    std::vector<Post> _posts;
};

} // namespace xmpp_test
