/*
 * Final filling of a parsed XMusic. The file name stands in for a missing title, and the play
 * window spans the whole length. Missing channels and sample rate become 2 and 44100.
 */
#include "foundation/TpnLog.h"
#include "library/MediaFileParser.h"

void FillMusicDefaults(XFile& xfile) {
    XMusic& music = xfile.music;
    if (music.name.empty())
        music.name = xfile.displayName;
    music.starttime = 0;
    // This needs music.time to be set, so it runs after the parser has filled it.
    music.stoptime = music.time;
    if (music.channels == 0)
        music.channels = 2;
    if (music.samplerate == 0)
        music.samplerate = 44100;
}

void MarkAsMusic(XFile& xfile) {
    // The assertion catches a file that is marked twice without refuse clearing it in between.
    TPN_ASSERT(!xfile.isMusic);
    xfile.isMusic = true;
}
