/*
 * Checks the texts a user types against length bounds and sets of allowed UTF-16 units. On the
 * first rule broken, a check loads that rule's message from the string source and returns false.
 * Refuse always returns false, which lets each check be written as "accepted || Refuse(...)". The
 * character classes are plain ASCII ranges, so accented letters and any other non-ASCII unit are
 * refused.
 */
#include "ui/core/InputValidation.h"

#include "ui/core/DesktopText.h"

namespace {

bool Refuse(const StringSource& source, int id, std::u16string& message) {
    LoadResourceString(source, id, message);
    return false;
}

bool HasLength(const std::u16string& text, size_t least, size_t most) {
    return text.size() >= least && text.size() <= most;
}

bool IsLower(char16_t unit) { return unit >= u'a' && unit <= u'z'; }
bool IsUpper(char16_t unit) { return unit >= u'A' && unit <= u'Z'; }
bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

} // namespace

bool ValidatePassword(const StringSource& source, const std::u16string& text, std::u16string& message) {
    return HasLength(text, 6, 32) || Refuse(source, text_ids::kPasswordLength, message);
}

// Length is tested first, so an address that is too long reports its length even if it also holds
// forbidden units.
bool ValidateEmailAddress(const StringSource& source, const std::u16string& text, std::u16string& message) {
    if (!HasLength(text, 6, 64))
        return Refuse(source, text_ids::kEmailLength, message);
    int atSigns = 0;
    int dotsAfterAtSign = 0;
    // Only dots after an "@" are counted, so "first.last@host" still has 0 and fails the form
    // test.
    for (char16_t unit : text) {
        bool allowed = IsLower(unit) || IsUpper(unit) || IsDigit(unit) || unit == u'@' || unit == u'-' ||
                       unit == u'_' || unit == u'.';
        if (!allowed)
            return Refuse(source, text_ids::kEmailCharacters, message);
        if (unit == u'@')
            ++atSigns;
        else if (unit == u'.' && atSigns > 0)
            ++dotsAfterAtSign;
    }
    return (atSigns == 1 && dotsAfterAtSign > 0) || Refuse(source, text_ids::kEmailForm, message);
}

bool ValidateScreenName(const StringSource& source, const std::u16string& text, std::u16string& message) {
    if (!HasLength(text, 3, 32))
        return Refuse(source, text_ids::kScreenNameLength, message);
    return ValidateScreenNameCharacters(source, text, message);
}

// Only lowercase ASCII letters, digits and "." pass. An empty text passes here, because only the
// length check in ValidateScreenName refuses it.
bool ValidateScreenNameCharacters(const StringSource& source, const std::u16string& text, std::u16string& message) {
    for (char16_t unit : text)
        if (!IsLower(unit) && !IsDigit(unit) && unit != u'.')
            return Refuse(source, text_ids::kScreenNameCharacters, message);
    return true;
}

bool ValidateLocation(const StringSource& source, const std::u16string& text, std::u16string& message) {
    if (!HasLength(text, 3, 32))
        return Refuse(source, text_ids::kLocationLength, message);
    // A space, double quote, ampersand, apostrophe, slash, colon, angle bracket or "@" anywhere in
    // the text refuses the location.
    if (text.find_first_of(u" \"&'/:<>@") != std::u16string::npos)
        return Refuse(source, text_ids::kLocationCharacters, message);
    return true;
}
