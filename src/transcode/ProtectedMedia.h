// Whether a file's audio is encrypted (iTunes store purchases, Windows Media
// rights management). Such files cannot be decoded; the decoder libraries
// would read their encrypted packets as plain audio and send noise.
#pragma once

class ByteSource;
class TpnFilePath;

// MPEG-4: a protected sample entry ("drms", "drmi", "enca") or a protection
// scheme ("sinf") anywhere in the atom tree. ASF: a content-encryption
// object in the header block.
bool isProtectedMedia(const ByteSource& source);
// The same for a file; false when it cannot be read (the decoder then
// reports it).
bool isProtectedMediaFile(const TpnFilePath& path);
