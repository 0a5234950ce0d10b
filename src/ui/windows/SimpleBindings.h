// The small bindings of the controllers' ports: message boxes, the texts of
// the resource library, and the dialogs of other parts of the program that
// are not built yet.
#pragma once

#include <windows.h>

#include "ui/core/DesktopPorts.h"
#include "ui/core/StringSource.h"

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

// Each call logs that its dialog is not built; the folder browser answers
// "cancelled".
class UnbuiltDialogs final : public desktop::OtherDialogs {
public:
    void RunTutorial() override;
    void RunSupportRequest() override;
    void ShowSupportRequest() override;
    void HideSupportRequest() override;
    void OfferUpgrade(bool mandatory, intptr_t request) override;
    std::optional<std::string> BrowseForFolder(const std::u16string& title, const std::string& initialFolder) override;
};
