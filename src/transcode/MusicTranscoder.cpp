/*
 * Picks the transcoder by file type: MP3 files go to the MP3 transcoder, every other type to the
 * generic decoder and encoder pair, all with the same arguments.
 */
#include "transcode/MusicTranscoder.h"

#include "transcode/MusicTranscoderGeneric.h"
#include "transcode/MusicTranscoderMp3.h"

std::unique_ptr<MusicTranscoder> MusicTranscoder::Create(int bitrate, const TpnFilePath& path, XFileType fileType,
                                                         int startSeconds, int startFraction, int channels,
                                                         int sampleRate, bool vbr) {
    if (fileType == FILETYPE_MP3)
        return std::make_unique<MusicTranscoderMp3>(bitrate, path, fileType, startSeconds, startFraction, channels,
                                                    sampleRate, vbr);
    // Types the generic transcoder cannot handle are refused later, in its Open.
    return std::make_unique<MusicTranscoderGeneric>(bitrate, path, fileType, startSeconds, startFraction, channels,
                                                    sampleRate, vbr);
}
