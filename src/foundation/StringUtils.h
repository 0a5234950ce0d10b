// Splitting of separated narrow text, and hexadecimal digits.
#pragma once

#include <string>
#include <vector>

// Appends the pieces of s, in order, to pieces. One separator at the very start
// is skipped, every further separator ends a piece (so empty pieces between two
// separators are kept) and a separator at the end adds no empty piece.
// An empty text is a caller error: it is reported and adds nothing.
void splitString(const char* s, char separator, std::vector<std::string>& pieces);

// The value of one hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);
