// The ID3v1 genre list (148 names, 0 "Blues" to 147 "Synthpop") and the
// rule that turns an ID3v2 genre text into a name.
#pragma once

#include <string>

inline constexpr int kId3v1GenreCount = 148;

// The name of an ID3v1 genre number; nullptr outside 0 to 147.
const char* id3v1GenreName(int number);

// A TCON text "(n)" possibly followed by more text: n below 148 gives that
// genre's name; n from 148 to 254 gives the text after the parenthesis
// when it has at least 2 characters, else the whole text. Any other number
// and any other text is taken whole.
std::string genreFromId3Text(const std::string& text);
