/*
 * Holds the ID3v1 genre names and maps an ID3v2 TCON text to a genre name. The rule is a leading
 * "(n)": n indexes the table, a reserved n defers to the text after it, and anything else keeps
 * the text as stored.
 */
#include "library/Id3Genres.h"

namespace {

const char* const kGenreNames[kId3v1GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
    "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Worldbeat", "Polsk Punk",
    "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
};

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// 1.
size_t characterCount(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char byte : utf8)
        if ((byte & 0xc0) != 0x80)
            ++count;
    return count;
}

} // namespace

const char* id3v1GenreName(int number) {
    return number >= 0 && number < kId3v1GenreCount ? kGenreNames[number] : nullptr;
}

std::string genreFromId3Text(const std::string& text) {
    // Texts without a leading '(' or shorter than "(n)" are returned unchanged: "Rock" and "()"
    // both stay as they are.
    if (text.size() < 3 || text[0] != '(')
        return text;
    size_t close = 1;
    long number = 0;
    while (close < text.size() && text[close] >= '0' && text[close] <= '9') {
        // Accumulation stops once number reaches 1000, so a long run of digits cannot overflow.
        // "(12345)" stops at 1234 and is taken whole.
        if (number < 1000) // larger numbers all mean "take the text whole"
            number = number * 10 + (text[close] - '0');
        ++close;
    }
    // The text is also kept whole with no digits, as in "(abc)", or with no ')' after the digits,
    // as in "(17".
    if (close == 1 || close >= text.size() || text[close] != ')')
        return text;
    // "(17)" and "(17)anything" both give "Rock"; text after a number below 148 is ignored.
    if (number < kId3v1GenreCount)
        return kGenreNames[number];
    if (number <= 254) {
        const std::string rest = text.substr(close + 1);
        // "(200)xx" gives "xx", while "(200)x" has only 1 character after ')' and is returned
        // whole.
        return characterCount(rest) >= 2 ? rest : text;
    }
    return text;
}
