// The small bindings of the controllers' ports: message boxes, the texts of
// the resource library, and the dialogs of other parts of the program (the
// support request's windows, and those not built yet).
#pragma once

#include <windows.h>

#include "ui/core/DesktopPorts.h"
#include "ui/core/StringSource.h"

class SupportRequestWindows;

// MessageBoxW without an owner.
class MessageBoxBinding final : public desktop::MessageBoxPort {
public:
    int Show(const std::u16string& text, const std::u16string& caption, uint32_t style) override;
};

// The string table of the resource module.
class ResourceStringSource final : public StringSource {
public:
    bool LoadText(int id, std::u16string& text) const override;
};

// The buddy list's window and its dialogs until they are built: each call
// logs so, the dialogs answer "cancelled"; the installation's pages open
// through the shell.
class UnbuiltBuddyList final : public desktop::BuddyListView, public desktop::BuddyListDialogs {
public:
    void PopUpNearTray() override;
    void Hide() override;
    void Refresh() override;
    void Repaint() override;
    void RunAbout() override;
    std::optional<std::u16string> RunInvite(const std::u16string& ownName) override;
    std::vector<std::u16string> RunRemoval(const std::vector<std::u16string>& names) override;
    void OpenInstalledPage(const std::u16string& fileName) override;
};

// The support request's calls go to its windows; each other call logs that
// its dialog is not built, and the folder browser answers "cancelled".
class UnbuiltDialogs final : public desktop::OtherDialogs {
public:
    explicit UnbuiltDialogs(SupportRequestWindows& support) : _support(support) {}
    void RunTutorial() override;
    void RunSupportRequest() override;
    void ShowSupportRequest() override;
    void HideSupportRequest() override;
    void OfferUpgrade(bool mandatory, intptr_t request) override;
    std::optional<std::string> BrowseForFolder(const std::u16string& title, const std::string& initialFolder) override;

private:
    SupportRequestWindows& _support;
};
