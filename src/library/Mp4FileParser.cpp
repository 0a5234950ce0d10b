/*
 * Recognises an MPEG-4 audio or video file and fills its XMusic record. ParseMp4File opens a path
 * and ParseMp4Source takes a ready ByteSource, and both end in parseMp4. parseMp4 reads the atom
 * tree, checks the 'ftyp' brand of M4A files and relabels ALAC ones. It then takes the sample
 * rate, channels, length and bit rate from the sound track, and reads the iTunes metadata items, a
 * transcoding hint and the shared defaults. Each rejection from the brand check onwards clears
 * isMusic and the record through refuse.
 */
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "library/ByteSource.h"
#include "library/MediaFileParser.h"
#include "library/Mp4Helpers.h"
#include "library/Mp4Metadata.h"

namespace {

// The objectTypeIndication that files with an "mp42" brand and type M4A must carry in their ES
// descriptor.
constexpr uint8_t kMpeg4AudioObjectType = 0x40;

// Logs the file as not being an MPEG-4 container and gives false, so a caller can return it
// directly.
bool notAContainer(const std::string& name) {
    TPN_LOG(TPN_WARNING, "Error, file %s does not seem to have a valid MPEG-4 container", name.c_str());
    return false;
}

// Undoes MarkAsMusic: clears the flag and resets the record to a default XMusic, so nothing
// gathered before the rejection survives.
bool refuse(XFile& xfile) {
    xfile.isMusic = false;
    xfile.music = XMusic();
    return false;
}

// The track duration in milliseconds, or nothing when the clock is 0 or the
// result does not fit the 32-bit field.
std::optional<uint32_t> durationInMilliseconds(const Mp4AudioTrack& track) {
    // The first test keeps the product duration * 1000 within 64 bits. For example, a duration of
    // 441000 at a clock of 44100 gives 10000 ms.
    if (track.timeScale == 0 || track.duration > UINT64_MAX / 1000)
        return std::nullopt;
    const uint64_t milliseconds = track.duration * 1000 / track.timeScale;
    if (milliseconds > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(milliseconds);
}

void readMetadata(const Mp4File& file, XMusic& music) {
    const Mp4Metadata metadata(file);
    if (auto text = metadata.Text("\xA9" "nam"))
        music.name = *text;
    if (auto text = metadata.Text("\xA9" "alb"))
        music.album = *text;
    if (auto text = metadata.Text("\xA9" "ART"))
        music.artist = *text;
    if (auto text = metadata.Text("\xA9" "wrt"))
        music.composer = *text;
    if (auto text = metadata.Genre())
        music.genre = *text;
    if (auto text = metadata.Text("\xA9" "cmt"))
        music.comment = *text;
    if (auto text = metadata.Text("\xA9" "day"))
        music.year = static_cast<unsigned short>(std::strtol(text->c_str(), nullptr, 10));
    if (auto tempo = metadata.Integer("tmpo"))
        music.bpm = static_cast<unsigned short>(*tempo);
    if (auto track = metadata.NumberAndCount("trkn")) {
        music.tracknumber = track->first;
        // A count of 0 means the item gave none, so any earlier trackcount is left as it was.
        if (track->second != 0)
            music.trackcount = track->second;
    }
    if (auto disc = metadata.NumberAndCount("disk")) {
        music.discnumber = disc->first;
        if (disc->second != 0)
            music.disccount = disc->second;
    }
}

// The bitrate is in kbit/s, as stored in music.bitrate. An "M4A "-branded file below 160 kbit/s is
// marked as not worth transcoding. ALAC and every other type fall to the default.
XFileTranscoding transcodingHint(XFileType type, bool m4aBrand, unsigned bitrate) {
    switch (type) {
    case FILETYPE_M4P:
    case FILETYPE_M4V:
        return XFILE_NO_TRANSCODING_DRM_PLAY;
    case FILETYPE_M4A:
        return m4aBrand && bitrate < 160 ? XFILE_NO_TRANSCODING_BITRATE : XFILE_TRANSCODING_EXPECTED;
    default:
        return XFILE_TRANSCODING_EXPECTED;
    }
}

// source is null when the file could not be opened.
bool parseMp4(XFile& xfile, const ByteSource* source, const std::string& name) {
    TPN_ASSERT(xfile.fileType == FILETYPE_M4V || xfile.fileType == FILETYPE_M4A || xfile.fileType == FILETYPE_M4P);
    // This runs before any check, so the early notAContainer return leaves isMusic set. The later
    // rejections reset it through refuse.
    MarkAsMusic(xfile);
    const std::unique_ptr<Mp4File> file = source ? Mp4File::Read(*source) : nullptr;
    if (!file || !file->Find("moov"))
        return notAContainer(name);

    bool m4aBrand = false;
    if (xfile.fileType == FILETYPE_M4A) {
        m4aBrand = IsM4aMajorBrand(file.get());
        // ALAC is recognised only in files with an "M4A " brand. An M4A file must have either that
        // brand or "mp42", or it is skipped.
        if (m4aBrand && HasAlacSampleEntry(file.get())) {
            xfile.fileType = FILETYPE_ALAC;
        } else if (!m4aBrand && !IsMp42MajorBrand(file.get())) {
            TPN_LOG(TPN_WARNING, "MP4 warning. File %s with invalid 'ftyp' was skipped", name.c_str());
            return refuse(xfile);
        }
    }

    XMusic& music = xfile.music;
    const XFileType type = xfile.fileType;
    // This is computed after the ALAC relabelling, so ALAC files count as audio. M4P is left out,
    // so its track is read only when it is the file's single track.
    const bool audioFile = type == FILETYPE_M4V || type == FILETYPE_M4A || type == FILETYPE_ALAC;
    Mp4AudioTrack track;
    // When neither holds, track keeps its zero defaults, and samplerate, channels, time and
    // bitrate are left to FillMusicDefaults or stay unset.
    if (CountMp4Tracks(*file) == 1 || audioFile) {
        const Mp4Atom* trak = FindMp4AudioTrak(*file);
        const std::optional<uint32_t> milliseconds =
            trak && ReadMp4AudioTrack(*file, *trak, track) ? durationInMilliseconds(track) : std::nullopt;
        if (!milliseconds) {
            refuse(xfile);
            return notAContainer(name);
        }
        // The track's clock is the sample rate of a sound track; the sample
        // entry's 16.16 rate field cannot hold rates above 65535.
        music.samplerate = track.timeScale;
        music.channels = track.channels != 0 ? track.channels : 2;
        music.time = *milliseconds;
        // Rounds bit/s to the nearest kbit/s: 128499 gives 128 and 128500 gives 129. Values above
        // 65535 kbit/s are clamped so that they fit the field.
        const uint64_t kilobits = (uint64_t{track.averageBitrate} + 500) / 1000;
        music.bitrate = static_cast<unsigned short>(kilobits > UINT16_MAX ? UINT16_MAX : kilobits);
    }

    // This reaches only "mp42"-branded M4A files, because ALAC needs the "M4A " brand. They must
    // hold MPEG-4 audio (0x40) with an audio object type of 1 or 2.
    if (type == FILETYPE_M4A && !m4aBrand &&
        (track.objectType != kMpeg4AudioObjectType || (track.audioObjectType != 1 && track.audioObjectType != 2))) {
        TPN_LOG(TPN_WARNING, "MP4 warning. Invalid type %d and/or sub-type %d for %s", track.objectType,
                track.audioObjectType, name.c_str());
        return refuse(xfile);
    }

    readMetadata(*file, music);
    // This uses the rounded kbit/s value and the possibly relabelled type.
    music.transcodingtype = transcodingHint(type, m4aBrand, music.bitrate);
    FillMusicDefaults(xfile);
    return true;
}

} // namespace

bool ParseMp4Source(XFile& xfile, const ByteSource& source, const std::string& name) {
    return parseMp4(xfile, &source, name);
}

bool ParseMp4File(XFile& xfile, const TpnFilePath& path) {
    const std::unique_ptr<FileByteSource> source = FileByteSource::Open(path);
    // A path that cannot be opened gives a null source, which parseMp4 reports as not a container.
    return parseMp4(xfile, source.get(), path.ToNative());
}
