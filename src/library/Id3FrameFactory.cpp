/*
 * Renames the genre frame after TagLib has done its own frame-ID updating, so the frame is read as
 * plain text.
 */
#include "library/Id3FrameFactory.h"

bool Id3FrameFactory::updateFrame(id3_detail::FrameHeaderPointer header) const {
    // The base runs first, so the "TCON" test sees the ID after TagLib's conversion from older tag
    // versions.
    if (!FrameFactory::updateFrame(header))
        return false;
    if (header->frameID() == "TCON")
        header->setFrameID(kRawGenreFrameId);
    return true;
}
