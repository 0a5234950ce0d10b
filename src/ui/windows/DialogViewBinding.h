// The dialogs' windows: the login, new-account, account settings and
// computer settings views, and for the dialogs not
// built yet a view that only logs and whose modal run answers Cancel.
#pragma once

#include "ui/core/DesktopPorts.h"
#include "ui/core/StringSource.h"

class WindowSystemBinding;

class DialogViewBinding final : public desktop::DialogViewFactory {
public:
    DialogViewBinding(const StringSource& texts, WindowSystemBinding& windows) : _texts(texts), _windows(windows) {}
    std::unique_ptr<desktop::DialogView> CreateView(desktop::DesktopDialog dialog, desktop::DialogModel& model) override;

private:
    const StringSource& _texts;
    WindowSystemBinding& _windows;
};
