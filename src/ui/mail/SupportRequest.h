// The support request's work without its window: the fields it opens
// with, the check at Send and the sending thread. The window side shows
// what it is given and hands over a snapshot of its controls at Send; the
// sending thread uses only that snapshot and copies of its own, so a user
// who reopens the request (which resets its text) or sends again while an
// earlier mail is still on its way changes nothing of that mail.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/core/StringSource.h"
#include "ui/mail/SMTPConnection.h"

class UserPreferences;
struct SupportEnvironment;

namespace text_ids {
inline constexpr int kSupportNoConnection = 324;
inline constexpr int kSupportRefused = 325;
inline constexpr int kSupportFailureCaption = 326;
inline constexpr int kSupportAddressCaption = 336;
inline constexpr int kSupportDefaultSubject = 348;
inline constexpr int kSupportFailure = 376;
inline constexpr int kSupportNotPrepared = 385;
inline constexpr int kSupportNotSent = 386;
} // namespace text_ids

// The request's controls as the user left them.
struct SupportRequestSnapshot {
    std::u16string userAddress; // Reply-To, and named in the subject
    std::u16string recipient;
    std::u16string subject;
    std::u16string text;
    bool attachLogs = true;
    bool attachDatabases = false;
};

// What the core asks of the window side.
class SupportRequestUi {
public:
    virtual ~SupportRequestUi() = default;
    // On the window thread, when a request goes out.
    virtual void HideDialog() = 0;
    // An error box owned by the (hidden) dialog; called on the sending thread.
    virtual void ShowError(const std::u16string& text, const std::u16string& caption) = 0;
};

// Everything one sending thread works with, copied when Send is pressed.
struct SupportSendJob {
    SupportRequestSnapshot snapshot;
    SupportMailSettings settings;
    // The per-user data folder holding the logs and databases.
    std::string dataFolder;
    unsigned timeoutMs = 60000;
};

class SupportRequest {
public:
    // strings and ui outlive the request; the request outlives its sends.
    SupportRequest(const StringSource& strings, SupportRequestUi& ui, SupportMailSettings settings,
                   std::string dataFolder);
    // Waits for sends still on their way: they report to ui.
    ~SupportRequest();
    SupportRequest(const SupportRequest&) = delete;
    SupportRequest& operator=(const SupportRequest&) = delete;

    // The first opening: gathers the technical information (once; it runs
    // the network test and script) and gives the fields to show.
    SupportRequestSnapshot Initialize(SupportEnvironment& environment);
    // Each later opening: the boxes and the text back to their start; the
    // addresses and the subject keep what the user typed.
    void ResetFields(SupportRequestSnapshot& fields) const;

    // Checks the user's address: a bad one gets an error box and false.
    // A good one hides the dialog and starts a sending thread with a copy
    // of fields.
    bool OnSend(const SupportRequestSnapshot& fields);
    // Returns once every sending thread has ended.
    void WaitForSends();
    // Whether a sending thread is still at work.
    bool Sending() const;

    const std::u16string& Information() const { return _information; }

    // The sending thread's work, start to end: connect, build the message
    // with its attachments, send; failures shown through ui.
    static void SendThread(const StringSource& strings, SupportRequestUi& ui, const SupportSendJob& job);

    // Time-out of each wait on the mail server.
    unsigned timeoutMs = 60000;

private:
    struct Sender {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void JoinFinishedSends();

    const StringSource& _strings;
    SupportRequestUi& _ui;
    SupportMailSettings _settings;
    std::string _dataFolder;
    std::u16string _information;
    bool _initialized = false;
    std::vector<Sender> _senders;
};

// "Support Request from <account>" with "'s <location> computer" when a
// location is set; empty without an account name.
std::u16string InitialSupportSubject(UserPreferences& preferences);
