// The window side of the program's one support request: the session's
// modeless dialog, the modal instances of the logged-out program, and the
// port the request reports through. One request serves them all for the
// program's life, so its sending threads never hold up a window. A sending
// thread is no thread of the window system and must make no call of it:
// its error boxes wait in a queue that the window thread empties on a
// timer while mail is on its way, and are shown there, owned by the dialog
// that sent while it exists.
#pragma once

#include <windows.h>

#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ui/mail/SupportRequest.h"
#include "ui/windows/SupportRequestDlgView.h"

struct SupportEnvironment;

class SupportRequestWindows final : public SupportRequestUi {
public:
    using ShowBox = std::function<void(HWND owner, const std::u16string& text, const std::u16string& caption)>;

    // Made on the window thread. environment outlives the windows.
    SupportRequestWindows(const StringSource& strings, SupportMailSettings settings, SupportEnvironment& environment);
    ~SupportRequestWindows() override;
    SupportRequestWindows(const SupportRequestWindows&) = delete;
    SupportRequestWindows& operator=(const SupportRequestWindows&) = delete;

    // A fresh instance run modally without a parent; returns once it is
    // sent or cancelled, while its mail may still be on its way.
    void Run();
    // The session's dialog: made on first use, its fields reset, centred
    // and shown.
    void Show();
    void Hide();

    // Through the dialog that is sending.
    void HideDialog() override;
    // Any thread: the box is shown on the window thread.
    void ShowError(const std::u16string& text, const std::u16string& caption) override;
    // On the window thread: the boxes the sending threads left.
    void ShowPendingErrors();

    SupportRequest& Request() { return _request; }
    // The session's dialog, null before its first showing.
    SupportRequestDlgView* SessionDialog() { return _sessionDialog.get(); }
    // The error box, MessageBoxW with MB_ICONERROR unless replaced.
    ShowBox showBox;

private:
    struct PendingBox {
        std::u16string text;
        std::u16string caption;
    };

    static LRESULT CALLBACK MessageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Show(const PendingBox& box);
    void Connect(SupportRequestDlgView& dialog);
    bool Send(SupportRequestDlgView& dialog, const SupportRequestSnapshot& fields);

    SupportEnvironment& _environment;
    SupportRequest _request;
    const std::thread::id _windowThread = std::this_thread::get_id();
    // A message-only window of the window thread: its timer runs while
    // mail is on its way.
    HWND _messages = nullptr;
    std::mutex _pendingMutex;
    std::deque<PendingBox> _pending;
    // The dialog of the latest Send: the owner of the boxes.
    HWND _owner = nullptr;
    SupportRequestDlgView* _sending = nullptr;
    std::unique_ptr<SupportRequestDlgView> _sessionDialog;
};
