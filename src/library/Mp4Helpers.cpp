/*
 * Reads the file-level and track-level facts that the MPEG-4 parser needs from an Mp4File tree.
 * The public functions check the major brand and look for an ALAC entry. They also count and pick
 * tracks and fill an Mp4AudioTrack. ReadMp4AudioTrack calls the helpers in a fixed order: the
 * media header gives the clock and length, the first sample entry gives the codec fields, and the
 * "stsz" table is summed only when the codec gave no bit rate. Each helper leaves its fields
 * untouched when an atom is missing or too short.
 */
#include "library/Mp4Helpers.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/TpnLog.h"
#include "library/ByteFields.h"
#include "library/EsDescriptor.h"

namespace {

// Sample size tables beyond this are not summed (about 4 million samples).
constexpr size_t kMaxSampleSizeTable = 16u << 20;

// The major brand is the first four data bytes of "ftyp". The check goes on after the assertion,
// so a null handle still yields false where assertions do not stop the program.
bool majorBrandIs(const Mp4File* handle, const char* brand) {
    TPN_ASSERT(handle);
    if (!handle)
        return false;
    const Mp4Atom* ftyp = handle->Find("ftyp");
    unsigned char major[4];
    if (!ftyp || ftyp->DataSize() < 4 || !handle->ReadAt(ftyp->dataOffset, major, 4))
        return false;
    // Both sides are compared without regard to case, and brand must supply four characters, hence
    // the trailing space in "M4A ".
    for (int i = 0; i < 4; ++i)
        if (std::tolower(major[i]) != std::tolower(static_cast<unsigned char>(brand[i])))
            return false;
    return true;
}

// The channel count field of a sound sample entry; 0 when the entry is not
// a sound description of version 0 or 1 (version 2 keeps a constant there).
uint16_t sampleEntryChannels(const Mp4File& file, const Mp4Atom& entry) {
    unsigned char fields[28];
    if (!IsMp4AudioSampleEntry(entry.type) || entry.DataSize() < sizeof fields || !file.ReadAt(entry.dataOffset, fields, sizeof fields))
        return 0;
    // The sample entry starts with 6 reserved bytes and a 2-byte data reference index. The sound
    // description version sits at byte 8 and the channel count at byte 16.
    const uint16_t version = readBigEndian16(fields + 8);
    return version <= 1 ? readBigEndian16(fields + 16) : 0;
}

void readAlacConfiguration(const Mp4File& file, const Mp4Atom& entry, Mp4AudioTrack& track) {
    // The "alac" configuration atom sits inside the "alac" sample entry of the same name.
    const Mp4Atom* config = file.Find("alac", &entry);
    // Version and flags, then frameLength(4) compatibleVersion bitDepth pb mb kb
    // numChannels maxRun(2) maxFrameBytes(4) avgBitRate(4) sampleRate(4).
    unsigned char fields[28];
    if (!config || config->DataSize() < sizeof fields || !file.ReadAt(config->dataOffset, fields, sizeof fields))
        return;
    // Byte 13 is numChannels, after 4 bytes of version and flags, the 4-byte frameLength and five
    // single bytes. A zero there leaves channels for the sample entry fallback.
    if (fields[13] != 0)
        track.channels = fields[13];
    // Its avgBitRate is left out: encoders write the uncompressed rate there.
}

void readEsDescriptor(const Mp4File& file, const Mp4Atom& entry, Mp4AudioTrack& track) {
    const Mp4Atom* esds = file.Find("esds", &entry);
    std::vector<unsigned char> data;
    EsDescriptor descriptor;
    // Reads at most 4096 bytes. The first 4 bytes (version and flags) are skipped before the
    // descriptor itself is parsed.
    if (!esds || !file.ReadData(*esds, data, 4096) || data.size() < 4 ||
        !ParseEsDescriptor(data.data() + 4, data.size() - 4, descriptor))
        return;
    track.hasEsDescriptor = true;
    track.objectType = descriptor.objectType;
    track.audioObjectType = descriptor.audioObjectType;
    track.averageBitrate = descriptor.averageBitrate;
    // Configurations 1 to 6 are channel counts as they stand. Configuration 7 is the 7.1 layout,
    // and 0 or higher values leave channels at 0.
    if (descriptor.channelConfiguration >= 1 && descriptor.channelConfiguration <= 6)
        track.channels = descriptor.channelConfiguration;
    else if (descriptor.channelConfiguration == 7)
        track.channels = 8;
}

// Sum of the "stsz" sample sizes; 0 when the table is missing or too large.
uint64_t totalSampleBytes(const Mp4File& file, const Mp4Atom& trak) {
    const Mp4Atom* stsz = file.Find("mdia.minf.stbl.stsz", &trak);
    unsigned char fields[12];
    if (!stsz || stsz->DataSize() < sizeof fields || !file.ReadAt(stsz->dataOffset, fields, sizeof fields))
        return 0;
    // The fields are version and flags, then the common sample size at byte 4 and the sample count
    // at byte 8.
    const uint32_t commonSize = readBigEndian32(fields + 4);
    const uint32_t count = readBigEndian32(fields + 8);
    if (commonSize != 0)
        return uint64_t{commonSize} * count;
    // The table of 4-byte sizes must fit in the atom and stay under the 16 MiB cap, or the sum is
    // given up and 0 is returned.
    if (uint64_t{count} * 4 > stsz->DataSize() - sizeof fields || uint64_t{count} * 4 > kMaxSampleSizeTable)
        return 0;
    std::vector<unsigned char> sizes(size_t{count} * 4);
    if (!file.ReadAt(stsz->dataOffset + sizeof fields, sizes.data(), sizes.size()))
        return 0;
    uint64_t total = 0;
    // For example, sizes of 100, 200 and 300 give 600 bytes. The 64-bit total cannot overflow for
    // 32-bit entries within the cap.
    for (size_t i = 0; i < sizes.size(); i += 4)
        total += readBigEndian32(sizes.data() + i);
    return total;
}

bool readMediaHeader(const Mp4File& file, const Mp4Atom& trak, Mp4AudioTrack& track) {
    const Mp4Atom* mdhd = file.Find("mdia.mdhd", &trak);
    unsigned char fields[32];
    // The version byte is read first, because it decides how many bytes the header needs.
    if (!mdhd || mdhd->DataSize() < 4 || !file.ReadAt(mdhd->dataOffset, fields, 4))
        return false;
    // Version 1 has 64-bit times and duration, version 0 32-bit ones.
    const size_t needed = fields[0] == 1 ? 32 : 20;
    if (mdhd->DataSize() < needed || !file.ReadAt(mdhd->dataOffset, fields, needed))
        return false;
    // Any version other than 1 is read with the version 0 layout.
    if (fields[0] == 1) {
        track.timeScale = readBigEndian32(fields + 20);
        track.duration = readBigEndian64(fields + 24);
    } else {
        track.timeScale = readBigEndian32(fields + 12);
        track.duration = readBigEndian32(fields + 16);
    }
    return true;
}

} // namespace

bool IsM4aMajorBrand(const Mp4File* handle) { return majorBrandIs(handle, "M4A "); }

bool IsMp42MajorBrand(const Mp4File* handle) { return majorBrandIs(handle, "mp42"); }

bool HasAlacSampleEntry(const Mp4File* handle) {
    TPN_ASSERT(handle);
    // Find takes the first "trak" and the first "stsd", and any "alac" entry below them.
    return handle && handle->Find("moov.trak.mdia.minf.stbl.stsd.alac") != nullptr;
}

size_t CountMp4Tracks(const Mp4File& file) {
    const Mp4Atom* moov = file.Find("moov");
    return moov ? Mp4File::Children(*moov, mp4AtomType("trak")).size() : 0;
}

const Mp4Atom* FindMp4AudioTrak(const Mp4File& file) {
    const Mp4Atom* moov = file.Find("moov");
    if (!moov)
        return nullptr;
    const std::vector<const Mp4Atom*> traks = Mp4File::Children(*moov, mp4AtomType("trak"));
    for (const Mp4Atom* trak : traks) {
        // Each "trak" is checked for a "mdia.hdlr" whose handler type at byte 8 is "soun".
        const Mp4Atom* hdlr = file.Find("mdia.hdlr", trak);
        unsigned char fields[12];
        // Version and flags, pre_defined, then the handler type.
        if (hdlr && hdlr->DataSize() >= sizeof fields && file.ReadAt(hdlr->dataOffset, fields, sizeof fields) &&
            readBigEndian32(fields + 8) == mp4AtomType("soun"))
            return trak;
    }
    // With no sound handler, the first track is used whatever its kind.
    return traks.empty() ? nullptr : traks.front();
}

bool ReadMp4AudioTrack(const Mp4File& file, const Mp4Atom& trak, Mp4AudioTrack& track) {
    // Resetting first means that fields a file lacks read as 0 and never keep values from an
    // earlier call.
    track = Mp4AudioTrack();
    if (!readMediaHeader(file, trak, track))
        return false;
    const Mp4Atom* stsd = file.Find("mdia.minf.stbl.stsd", &trak);
    if (stsd && !stsd->children.empty()) {
        // Only the first sample entry is looked at. Entries other than "alac", such as "mp4a" or
        // "enca", are tried as ES descriptor carriers.
        const Mp4Atom& entry = stsd->children.front();
        if (entry.type == mp4AtomType("alac"))
            readAlacConfiguration(file, entry, track);
        else
            readEsDescriptor(file, entry, track);
        // The sample entry's own count is the last resort. It stays 0 for a version 2 description.
        if (track.channels == 0)
            track.channels = sampleEntryChannels(file, entry);
    }
    if (track.averageBitrate == 0 && track.duration != 0 && track.timeScale != 0) {
        const double bits = static_cast<double>(totalSampleBytes(file, trak)) * 8.0;
        // bits * clock / duration is bits per second. For example, 1,000,000 bytes over 441000
        // units of a 44100 clock (10 s) gives 800000 bit/s. A failed sum gives 0.
        const double rate = bits * track.timeScale / static_cast<double>(track.duration);
        // A rate that does not fit 32 bits is reported as unknown (0) rather than truncated.
        track.averageBitrate = rate < 4294967295.0 ? static_cast<uint32_t>(rate) : 0;
    }
    return true;
}
