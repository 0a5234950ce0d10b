// Where the desktop program's texts come from: the resource library's string
// table in the program, the built-in table natively. A port, so that the
// window-free code loads texts the same way in both.
#pragma once

#include <string>

class StringSource {
public:
    virtual ~StringSource() = default;
    // False, text untouched, when there is no text of that id.
    virtual bool LoadText(int id, std::u16string& text) const = 0;
};

// The texts of DesktopTexts.inc, compiled into the program.
class BuiltInStringSource final : public StringSource {
public:
    bool LoadText(int id, std::u16string& text) const override;
};
