// What the peer control tests share: event documents as the peer writes
// them, and an event port that records every call in order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XmlBindingH.h"
#include "messages/TpnXml.h"
#include "messages/XmlTestSupport.h"
#include "ui/core/PeerEventSubscription.h"

namespace ui_core_test {

using xml_test::ToText;

inline std::string Event(PeerClientEventType type, const char* param = "") {
    return ToText(PeerClientEvent(type, param));
}

// Entries "connecting", "subscribed", "online", "artist <name>" and
// "authentication", in the order the subscription reported them.
class RecordingPort : public PeerEventPort {
public:
    void OnConnecting() override { Add("connecting"); }
    void OnSubscribed() override { Add("subscribed"); }
    void OnPeerOnline() override { Add("online"); }
    void OnArtistPlayed(const std::string& artist) override { Add("artist " + artist); }
    void OnAuthenticationError() override { Add("authentication"); }

    void Add(const std::string& entry) {
        std::lock_guard lock(_mutex);
        _entries.push_back(entry);
    }
    std::vector<std::string> Entries() {
        std::lock_guard lock(_mutex);
        return _entries;
    }
    size_t Count(const std::string& entry) {
        std::lock_guard lock(_mutex);
        return static_cast<size_t>(std::count(_entries.begin(), _entries.end(), entry));
    }
    // The entries that are events, in order.
    std::vector<std::string> Events() {
        std::vector<std::string> events;
        for (const std::string& entry : Entries())
            if (entry != "connecting" && entry != "subscribed")
                events.push_back(entry);
        return events;
    }
    // The events once count of them arrived; empty after 10 s without them.
    std::vector<std::string> WaitForEvents(size_t count) {
        for (int i = 0; i < 1000; ++i) {
            std::vector<std::string> events = Events();
            if (events.size() >= count)
                return events;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _entries;
};

} // namespace ui_core_test
