// What a scan reads and waits on: the folders and files, the tag readers and
// the pacer's clock. A scan of the peer uses the system's; tests and the
// benchmark put their own in place.
#pragma once

#include "library/Pacer.h"
#include "library/TagReaders.h"
#include "platform/FolderReader.h"

struct ScanServices {
    FolderReader* folders = &SystemFolderReader();
    TagReaders* tagReaders = &DefaultTagReaders();
    PacerClock* clock = &MonotonicPacerClock();
};
