#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "library/AsfReader.h"
#include "library/MediaFileParser.h"

bool ParseWmaFile(XFile& xfile, const TpnFilePath& path) {
    TPN_ASSERT(xfile.fileType == FILETYPE_WMA);
    AsfTags tags;
    // A header read only in part still gives what was read before the fault;
    // a file that does not begin with one is no Windows Media file at all.
    if (ReadAsfTags(path, tags) == AsfHeaderRead::kNotAsf) {
        TPN_LOG(TPN_ERROR, "WMA error. No ASF header found: %s", path.ToNative().c_str());
        return false;
    }
    if (tags.isProtected) {
        TPN_LOG(TPN_WARNING, "WMA warning. Copyrighted file skipped: %s", path.ToNative().c_str());
        return false;
    }
    MarkAsMusic(xfile);
    XMusic& music = xfile.music;
    music.name = tags.title;
    music.time = tags.duration;
    music.bitrate = tags.bitrate;
    music.channels = tags.channels;
    music.samplerate = tags.samplerate;
    music.artist = tags.artist;
    music.album = tags.album;
    music.composer = tags.composer;
    music.comment = tags.comment;
    music.genre = tags.genre;
    music.year = tags.year;
    music.tracknumber = tags.tracknumber;
    music.transcodingtype = XFILE_TRANSCODING_EXPECTED;
    FillMusicDefaults(xfile);
    return true;
}
