// The tag readers as the folder scanner calls them, one per container,
// chosen by the file type the file's extension gave. Each fills the music
// fields of file from the file at path (an MPEG-4 reader may turn type 4
// into 7 for ALAC) and answers false when the file cannot be shared.
//
// The scanner reaches them through this interface so that a scan can run
// with other readers (tests count the files read).
#pragma once

#include "XmlBindingH.h"
#include "foundation/TpnFilePath.h"

class TagReaders {
public:
    virtual ~TagReaders() = default;
    // File types 2, 3 and 4.
    [[nodiscard]] virtual bool ReadMp4(XFile& file, const TpnFilePath& path) = 0;
    // File type 5.
    [[nodiscard]] virtual bool ReadMp3(XFile& file, const TpnFilePath& path) = 0;
    // File type 6.
    [[nodiscard]] virtual bool ReadWma(XFile& file, const TpnFilePath& path) = 0;
};

// The readers of this build.
TagReaders& DefaultTagReaders();
