// The QuickTime reader of Apple Lossless files: walks the atom tree and
// keeps only what decoding needs (QuickTimeMovieInfo).
//
// Only the atoms an iPod-style Apple Lossless file holds are accepted: an
// "M4A " file type, free space, one movie and its media data in either
// order, and inside the movie the sound tracks' sample tables with a single
// "alac" sample entry. Anything else (another brand, an unknown or 64-bit
// atom, a size that does not fit its parent) fails the read, with a line
// on the stream's complaints output. Nothing seeks backwards except to the
// media data of a file that stores it before the movie.
#pragma once

#include "transcode/AlacStream.h"
#include "transcode/QuickTimeMovieInfo.h"

// True when the movie was read and the stream stands at the first byte of
// the media data.
[[nodiscard]] bool readQuickTimeMovie(QuickTimeMovieInfo& movie, AlacStream& stream);
