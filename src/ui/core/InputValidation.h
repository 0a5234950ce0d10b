// Checks of the texts a user types. Each answers whether the text is
// acceptable and, when not, sets message to the text (from source) that the
// caller's error box shows. Lengths count UTF-16 units, so a character
// beyond the Basic Multilingual Plane counts 2.
#pragma once

#include <string>

#include "ui/core/StringSource.h"

namespace text_ids {
inline constexpr int kEmailLength = 323;
inline constexpr int kEmailCharacters = 334;
inline constexpr int kLocationCharacters = 335;
inline constexpr int kEmailForm = 337;
inline constexpr int kScreenNameCharacters = 351;
inline constexpr int kPasswordLength = 357;
inline constexpr int kScreenNameLength = 374;
inline constexpr int kLocationLength = 390;
} // namespace text_ids

bool ValidatePassword(const StringSource& source, const std::u16string& text, std::u16string& message);
bool ValidateEmailAddress(const StringSource& source, const std::u16string& text, std::u16string& message);
bool ValidateScreenName(const StringSource& source, const std::u16string& text, std::u16string& message);
bool ValidateScreenNameCharacters(const StringSource& source, const std::u16string& text, std::u16string& message);
bool ValidateLocation(const StringSource& source, const std::u16string& text, std::u16string& message);
