// The common part of the dialogs' controllers: the model that the window
// side's view binds, and that view.
#pragma once

#include <memory>

#include "ui/core/DesktopPorts.h"

namespace desktop {

class DialogController : public DialogModel {
public:
    DialogView& View() { return *_view; }

protected:
    DialogController(DialogViewFactory& views, DesktopDialog dialog) : _view(views.CreateView(dialog, *this)) {}

private:
    std::unique_ptr<DialogView> _view;
};

} // namespace desktop
