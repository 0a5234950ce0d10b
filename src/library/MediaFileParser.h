// The tag readers of the shared music files, one per container.
//
// The folder scanner has already filled the XFile (names, size, dates and
// the fileType its extension gives) and calls the reader of that type:
// ParseMp4File for types 2, 3 and 4, ParseMp3File for 5, ParseWmaFile for
// 6. A reader sets isMusic and fills the XMusic member (texts in UTF-8);
// members it does not name keep their values. It returns true when it
// filled the music information and false when the file is to be treated as
// having none; it never throws. The MPEG-4 reader turns type 4 into 7 when
// the audio is ALAC. Readers keep no state: any thread may call them.
#pragma once

#include <string>

#include "messages/XmlMessages.h"

class ByteSource;
class TpnFilePath;
namespace TagLib {
class IOStream;
}

[[nodiscard]] bool ParseMp3File(XFile& xfile, const TpnFilePath& path);
[[nodiscard]] bool ParseMp4File(XFile& xfile, const TpnFilePath& path);
[[nodiscard]] bool ParseWmaFile(XFile& xfile, const TpnFilePath& path);

// The same readers over bytes that are not a named file (the fuzzers);
// name is what the log lines call the file.
[[nodiscard]] bool ParseMp3Stream(XFile& xfile, TagLib::IOStream& stream, const std::string& name);
[[nodiscard]] bool ParseMp4Source(XFile& xfile, const ByteSource& source, const std::string& name);

// An empty name becomes the display name; starttime 0, stoptime = time;
// 0 channels become 2, a sample rate of 0 becomes 44100.
void FillMusicDefaults(XFile& xfile);

// Sets isMusic, reporting the assertion "!xfile.isMusic" when it was set.
void MarkAsMusic(XFile& xfile);
