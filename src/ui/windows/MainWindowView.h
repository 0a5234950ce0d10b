// The hidden main window (template 109, modeless, no parent) over the main
// window's controller: the program's messages, the tray menu's commands,
// timers 3 and 8, power and console session notices go to it.
#pragma once

#include "framework/CDialog.h"
#include "ui/core/MainWindow.h"

class ShellBinding;
class WindowSystemBinding;

class MainWindowView final : public CDialog {
public:
    MainWindowView(desktop::MainWindow& controller, WindowSystemBinding& windows, ShellBinding& shell);

    // Creates the window (the controller's OnInitDialog runs during it),
    // then sets its big icon (100), hides it and titles it "Vizirivo Zivav
    // Tray". FALSE (logged) when the template is missing.
    BOOL CreateHidden();
    BOOL OnInitDialog() override;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    desktop::MainWindow& _controller;
    WindowSystemBinding& _windows;
    ShellBinding& _shell;
};
