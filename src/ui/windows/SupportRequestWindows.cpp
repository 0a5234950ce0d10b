/*
 * Connects the single SupportRequest to its windows and carries the request's reports back to
 * them. Each dialog has its send call routed through Send: the modal one that Run makes and the
 * reused modeless one that Show makes. Send records the dialog as the owner of error boxes and,
 * after a successful send, arms a timer on a message-only window. Error boxes from other threads
 * wait in a mutex-guarded queue. MessageProcedure handles the timer's WM_TIMER on the window
 * thread, empties the queue there, and stops the timer once no send is running.
 */
#include "ui/windows/SupportRequestWindows.h"

#include "ResourceIds.h"
#include "foundation/TpnLog.h"
#include "ui/mail/SupportInformation.h"
#include "winelib/WideText.h"

namespace {

constexpr const WCHAR* kMessageClass = L"VizirivoZivavSupportRequest";
constexpr UINT_PTR kErrorTimer = 1;
constexpr UINT kErrorTimerMs = 100;

} // namespace

SupportRequestWindows::SupportRequestWindows(const StringSource& strings, SupportMailSettings settings,
                                             SupportEnvironment& environment)
    : showBox([](HWND owner, const std::u16string& text, const std::u16string& caption) {
          MessageBoxW(owner, AsWide(text), AsWide(caption), MB_OK | MB_ICONERROR);
      }),
      _environment(environment), _request(strings, *this, std::move(settings), environment.dataFolder)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MessageProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kMessageClass;
    RegisterClassW(&windowClass);
    _messages = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    if (!_messages)
        TPN_LOG(TPN_ERROR, "The support request's message window could not be made (%u)", static_cast<unsigned>(GetLastError()));
    // MessageProcedure finds this object again through the window's user data.
    SetWindowLongPtrW(_messages, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

SupportRequestWindows::~SupportRequestWindows()
{
    // Boxes of sends still on their way have nowhere to go.
    _request.WaitForSends();
    // Because the sends are waited for first, no send thread is still reporting when the dialog
    // and the message window are destroyed.
    if (_sessionDialog && _sessionDialog->m_hWnd)
        _sessionDialog->DestroyWindow();
    DestroyWindow(_messages);
}

void SupportRequestWindows::Connect(SupportRequestDlgView& dialog)
{
    dialog.send = [this, &dialog](const SupportRequestSnapshot& fields) { return Send(dialog, fields); };
}

bool SupportRequestWindows::Send(SupportRequestDlgView& dialog, const SupportRequestSnapshot& fields)
{
    _owner = dialog.m_hWnd;
    _sending = &dialog;
    // _sending is set only for the span of OnSend, so HideDialog ends the dialog only when the
    // request asks for it during this call.
    const bool sent = _request.OnSend(fields);
    _sending = nullptr;
    if (sent)
        SetTimer(_messages, kErrorTimer, kErrorTimerMs, nullptr);
    return sent;
}

void SupportRequestWindows::Run()
{
    SupportRequestDlgView dialog(_request, _environment);
    Connect(dialog);
    dialog.DoModal();
}

void SupportRequestWindows::Show()
{
    if (!_sessionDialog) {
        auto dialog = std::make_unique<SupportRequestDlgView>(_request, _environment);
        Connect(*dialog);
        if (!dialog->Create(IDD_SUPPORT_REQUEST))
            return;
        _sessionDialog = std::move(dialog);
    }
    _sessionDialog->ResetFields();
    _sessionDialog->CenterWindow();
    _sessionDialog->ShowWindow(SW_SHOW);
    SetForegroundWindow(_sessionDialog->m_hWnd);
}

void SupportRequestWindows::Hide()
{
    if (_sessionDialog)
        _sessionDialog->ShowWindow(SW_HIDE);
}

void SupportRequestWindows::HideDialog()
{
    if (_sending)
        _sending->EndDialog(IDOK);
}

void SupportRequestWindows::ShowError(const std::u16string& text, const std::u16string& caption)
{
    // On the window thread the box is shown at once; other threads only queue it, since they must
    // make no window call.
    if (std::this_thread::get_id() == _windowThread) {
        Show(PendingBox{text, caption});
        return;
    }
    std::lock_guard lock(_pendingMutex);
    _pending.push_back({text, caption});
}

void SupportRequestWindows::ShowPendingErrors()
{
    // Read first: a thread that ended has left its box in the queue.
    const bool sending = _request.Sending();
    std::deque<PendingBox> boxes;
    {
        std::lock_guard lock(_pendingMutex);
        boxes.swap(_pending);
    }
    // The timer stops only when no send is running; a later successful Send arms it again.
    if (!sending)
        KillTimer(_messages, kErrorTimer);
    for (const PendingBox& box : boxes)
        Show(box);
}

void SupportRequestWindows::Show(const PendingBox& box)
{
    // If the owner dialog has been closed, the box is shown without an owner instead of with the
    // old handle.
    showBox(IsWindow(_owner) ? _owner : nullptr, box.text, box.caption);
}

LRESULT CALLBACK SupportRequestWindows::MessageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<SupportRequestWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Any other message gets the default handling, as does a timer message that arrives before the
    // user data is set.
    if (message != WM_TIMER || wParam != kErrorTimer || !self)
        return DefWindowProcW(window, message, wParam, lParam);
    self->ShowPendingErrors();
    return 0;
}
