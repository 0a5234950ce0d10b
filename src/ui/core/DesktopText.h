// Texts for the dialogs: loading by id with a visible fallback, the one
// formatter of loaded texts, and trimming of typed text.
#pragma once

#include <initializer_list>
#include <string>

#include "ui/core/StringSource.h"

// target := the text of id, or "Resource <id> Error!" (logged) when the
// source has none: a missing text never stops a dialog.
void LoadResourceString(const StringSource& source, int id, std::u16string& target);
std::u16string LoadResourceString(const StringSource& source, int id);

// Replaces "%1" to "%9" by the arguments of that position and "%%" by "%".
// Nothing else is special: a "%" before any other character, and a position
// without an argument, stay as they are. Texts come from outside the program
// (the resource library), so they never reach a printf-style formatter.
std::u16string FormatText(const std::u16string& pattern, std::initializer_list<std::u16string> arguments);

// Removes white space from both ends of text, in place.
void TrimText(std::u16string& text);
