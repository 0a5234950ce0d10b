/*
 * Chooses the format each library file is announced under and writes the DMAP listing records for
 * songs, containers and container items. writeSong asks getSongFormat first and writes nothing for
 * a file without a format. Otherwise it opens one mlit, appends each field whose bit is set in the
 * client's meta mask in this code's own order, and closes it. Every record is a BeginTag/EndTag
 * pair, so DmapBuffer fills in all lengths.
 */
#include "http/DaapListing.h"

#include "foundation/TpnLog.h"
#include "http/DaapRequest.h"

const char* songFormat(const XFile& file)
{
    // A file expected to be transcoded is announced as mp3 for M4P, M4V, M4A and WMA alike, so the
    // announced format matches the bytes that will be served.
    bool transcoded = file.music.transcodingtype == XFILE_TRANSCODING_EXPECTED;
    switch (file.fileType) {
    case FILETYPE_M4P:
        return transcoded ? "mp3" : "m4p";
    case FILETYPE_M4V:
        return transcoded ? "mp3" : "m4v";
    case FILETYPE_M4A:
        return transcoded ? "mp3" : "m4a";
    case FILETYPE_MP3:
    case FILETYPE_ALAC: // played as MP3: the buddy transcodes it
        return "mp3";
    case FILETYPE_WMA:
        // WMA is listed only when transcoded; otherwise, like any type not named above, it gets
        // null and is not listed.
        return transcoded ? "mp3" : nullptr;
    default:
        return nullptr;
    }
}

bool getSongFormat(const XFile& file, std::string& format)
{
    if (const char* text = songFormat(file)) {
        format = text;
        return true;
    }
    // The log line tells an untranscoded WMA apart from any other unlisted type; both then assert
    // and return false.
    if (file.fileType == FILETYPE_WMA)
        TPN_LOG(TPN_ERROR, "Filetype WMA must be transcoded <%s>", file.displayName.c_str());
    else
        TPN_LOG(TPN_ERROR, "DAAP song output: UNEXPECTED filetype <%d>", static_cast<int>(file.fileType));
    TPN_ASSERT(false);
    // If the assertion returns, the caller still gets false and skips the song.
    return false;
}

void writeSong(DmapBuffer& buffer, const XFile& file, uint64_t mask)
{
    std::string format;
    // A song without a format is left out whole, with no empty mlit.
    if (!getSongFormat(file, format))
        return;
    const XMusic& music = file.music;
    buffer.BeginTag(DmapCode("mlit"));
    // Fields appear in this fixed order whatever order the mask was built from. The persistent id,
    // eq preset and song size bits have no tag here and add nothing.
    if (HasMetaBit(mask, kMetaItemKind))
        buffer.AppendByteTag(DmapCode("mikd"), music.kind);
    if (HasMetaBit(mask, kMetaSongDataKind))
        buffer.AppendByteTag(DmapCode("asdk"), music.datakind);
    if (HasMetaBit(mask, kMetaItemName))
        buffer.AppendStringTag(DmapCode("minm"), music.name);
    if (HasMetaBit(mask, kMetaItemId))
        buffer.AppendUInt32Tag(DmapCode("miid"), file.id);
    if (HasMetaBit(mask, kMetaSongAlbum))
        buffer.AppendStringTag(DmapCode("asal"), music.album);
    if (HasMetaBit(mask, kMetaSongArtist))
        buffer.AppendStringTag(DmapCode("asar"), music.artist);
    if (HasMetaBit(mask, kMetaSongBitrate))
        buffer.AppendUInt16Tag(DmapCode("asbr"), music.bitrate);
    if (HasMetaBit(mask, kMetaSongBpm))
        buffer.AppendUInt16Tag(DmapCode("asbt"), music.bpm);
    if (HasMetaBit(mask, kMetaSongComment))
        buffer.AppendStringTag(DmapCode("ascm"), music.comment);
    if (HasMetaBit(mask, kMetaSongCompilation))
        buffer.AppendByteTag(DmapCode("asco"), music.compilation);
    if (HasMetaBit(mask, kMetaSongComposer))
        buffer.AppendStringTag(DmapCode("ascp"), music.composer);
    // The date added is the file's creation date.
    if (HasMetaBit(mask, kMetaSongDateAdded))
        buffer.AppendUInt32Tag(DmapCode("asda"), file.dateCreated);
    if (HasMetaBit(mask, kMetaSongDateModified))
        buffer.AppendUInt32Tag(DmapCode("asdm"), file.dateModified);
    if (HasMetaBit(mask, kMetaSongDiscCount))
        buffer.AppendUInt16Tag(DmapCode("asdc"), music.disccount);
    if (HasMetaBit(mask, kMetaSongDiscNumber))
        buffer.AppendUInt16Tag(DmapCode("asdn"), music.discnumber);
    // asdb is always written as 0 when asked for.
    if (HasMetaBit(mask, kMetaSongDisabled))
        buffer.AppendByteTag(DmapCode("asdb"), 0);
    // The format chosen above, so asfm agrees with transcoding: a transcoded M4A is listed as
    // "mp3".
    if (HasMetaBit(mask, kMetaSongFormat))
        buffer.AppendStringTag(DmapCode("asfm"), format);
    if (HasMetaBit(mask, kMetaSongGenre))
        buffer.AppendStringTag(DmapCode("asgn"), music.genre);
    if (HasMetaBit(mask, kMetaSongDescription))
        buffer.AppendStringTag(DmapCode("asdt"), music.description);
    if (HasMetaBit(mask, kMetaSongRelativeVolume))
        buffer.AppendByteTag(DmapCode("asrv"), music.relativevolume);
    if (HasMetaBit(mask, kMetaSongSampleRate))
        buffer.AppendUInt32Tag(DmapCode("assr"), music.samplerate);
    if (HasMetaBit(mask, kMetaSongStartTime))
        buffer.AppendUInt32Tag(DmapCode("asst"), music.starttime);
    if (HasMetaBit(mask, kMetaSongStopTime))
        buffer.AppendUInt32Tag(DmapCode("assp"), music.stoptime);
    if (HasMetaBit(mask, kMetaSongTime))
        buffer.AppendUInt32Tag(DmapCode("astm"), music.time);
    if (HasMetaBit(mask, kMetaSongTrackCount))
        buffer.AppendUInt16Tag(DmapCode("astc"), music.trackcount);
    if (HasMetaBit(mask, kMetaSongTrackNumber))
        buffer.AppendUInt16Tag(DmapCode("astn"), music.tracknumber);
    if (HasMetaBit(mask, kMetaSongUserRating))
        buffer.AppendByteTag(DmapCode("asur"), music.userrating);
    if (HasMetaBit(mask, kMetaSongYear))
        buffer.AppendUInt16Tag(DmapCode("asyr"), music.year);
    if (HasMetaBit(mask, kMetaSongDataUrl))
        buffer.AppendStringTag(DmapCode("asul"), music.dataurl);
    // Closes mlit; its length covers every tag appended since BeginTag.
    buffer.EndTag();
}

void writeContainer(DmapBuffer& buffer, const DaapContainer& container)
{
    buffer.BeginTag(DmapCode("mlit"));
    buffer.AppendUInt32Tag(DmapCode("miid"), container.containerId);
    buffer.AppendStringTag(DmapCode("minm"), container.containerName);
    // mpco is always 0 and mimc is the count of current items, cut to 32 bits.
    buffer.AppendUInt32Tag(DmapCode("mpco"), 0);
    buffer.AppendUInt32Tag(DmapCode("mimc"), static_cast<uint32_t>(container.currentItems.size()));
    buffer.EndTag();
}

void writeContainerItem(DmapBuffer& buffer, const DaapContainerItem& item)
{
    buffer.BeginTag(DmapCode("mlit"));
    // mikd is fixed at 2 for every container item.
    buffer.AppendByteTag(DmapCode("mikd"), 2);
    // The song's remote id goes under miid and the container item's own id under mcti.
    buffer.AppendUInt32Tag(DmapCode("miid"), item.remoteId);
    buffer.AppendUInt32Tag(DmapCode("mcti"), item.itemId);
    buffer.EndTag();
}
