#include "library/XFileRow.h"

#include "library/DisplayPath.h"
#include "library/SqlText.h"
#include "persistence/DatabaseHandle.h"

namespace {

constexpr const char* kFileColumns =
    "DisplayName, DisplayPath, IsFolder, Size, FileType, Usage, DateCreated, DateModified";
constexpr const char* kMusicColumns =
    "TranscodingType, MusicChannels, MusicKind, MusicName, MusicAlbum, MusicArtist, MusicComposer, "
    "MusicComment, MusicDescription, MusicGenre, MusicYear, MusicTime, MusicStartTime, MusicStopTime, "
    "MusicTrackCount, MusicTrackNumber, MusicDiscCount, MusicDiscNumber, MusicCompilation, MusicBitRate, "
    "MusicSampleRate, MusicUserRating, MusicBpm, MusicEqPreset, MusicRelativeVolume, MusicDataKind, MusicDataUrl";

constexpr int kFileColumnCount = 8;
constexpr int kMusicColumnCount = 27;

long long wide(unsigned int value)
{
    return static_cast<long long>(value);
}

std::string fileValues(const XFile& file)
{
    return SqlText("'%q', '%q', %d, %lld, %d, %d, %lld, %lld", file.displayName.c_str(),
                   JoinDisplayPath(file.displayPath).c_str(), file.isFolder ? 1 : 0, wide(file.size),
                   static_cast<int>(file.fileType), static_cast<int>(file.usage), wide(file.dateCreated),
                   wide(file.dateModified));
}

std::string musicValues(const XMusic& music)
{
    return SqlText("%d, %d, %d, '%q', '%q', '%q', '%q', '%q', '%q', '%q', %d, %lld, %lld, %lld, %d, %d, %d, %d, %d, "
                   "%d, %lld, %d, %d, '%q', %d, %d, '%q'",
                   static_cast<int>(music.transcodingtype), music.channels, music.kind, music.name.c_str(),
                   music.album.c_str(), music.artist.c_str(), music.composer.c_str(), music.comment.c_str(),
                   music.description.c_str(), music.genre.c_str(), music.year, wide(music.time),
                   wide(music.starttime), wide(music.stoptime), music.trackcount, music.tracknumber,
                   music.disccount, music.discnumber, music.compilation, music.bitrate, wide(music.samplerate),
                   music.userrating, music.bpm, music.eqpreset.c_str(), music.relativevolume, music.datakind,
                   music.dataurl.c_str());
}

unsigned int unsignedColumn(DatabaseHandle& handle, const char* name)
{
    return static_cast<unsigned int>(handle.GetColumnInt64(name));
}

template <class T>
T narrowColumn(DatabaseHandle& handle, const char* name)
{
    return static_cast<T>(handle.GetColumnInt(name));
}

void readMusic(DatabaseHandle& handle, XMusic& music)
{
    music.transcodingtype = narrowColumn<XFileTranscoding>(handle, "TranscodingType");
    music.channels = narrowColumn<unsigned short>(handle, "MusicChannels");
    music.kind = narrowColumn<unsigned char>(handle, "MusicKind");
    music.name = handle.GetColumnText("MusicName");
    music.album = handle.GetColumnText("MusicAlbum");
    music.artist = handle.GetColumnText("MusicArtist");
    music.composer = handle.GetColumnText("MusicComposer");
    music.comment = handle.GetColumnText("MusicComment");
    music.description = handle.GetColumnText("MusicDescription");
    music.genre = handle.GetColumnText("MusicGenre");
    music.year = narrowColumn<unsigned short>(handle, "MusicYear");
    music.time = unsignedColumn(handle, "MusicTime");
    music.starttime = unsignedColumn(handle, "MusicStartTime");
    music.stoptime = unsignedColumn(handle, "MusicStopTime");
    music.trackcount = narrowColumn<unsigned short>(handle, "MusicTrackCount");
    music.tracknumber = narrowColumn<unsigned short>(handle, "MusicTrackNumber");
    music.disccount = narrowColumn<unsigned short>(handle, "MusicDiscCount");
    music.discnumber = narrowColumn<unsigned short>(handle, "MusicDiscNumber");
    music.compilation = narrowColumn<unsigned char>(handle, "MusicCompilation");
    music.bitrate = narrowColumn<unsigned short>(handle, "MusicBitRate");
    music.samplerate = unsignedColumn(handle, "MusicSampleRate");
    music.userrating = narrowColumn<unsigned char>(handle, "MusicUserRating");
    music.bpm = narrowColumn<unsigned short>(handle, "MusicBpm");
    music.eqpreset = handle.GetColumnText("MusicEqPreset");
    music.relativevolume = narrowColumn<unsigned char>(handle, "MusicRelativeVolume");
    music.datakind = narrowColumn<unsigned char>(handle, "MusicDataKind");
    music.dataurl = handle.GetColumnText("MusicDataUrl");
}

} // namespace

std::string XFileInsertStatement(const std::string& leadingColumns, const std::string& leadingValues,
                                 const XFile& file)
{
    std::string columns = leadingColumns + ", " + kFileColumns;
    std::string values = leadingValues + ", " + fileValues(file);
    if (file.isMusic) {
        columns = columns + ", " + kMusicColumns;
        values = values + ", " + musicValues(file.music);
    }
    return "insert into XFILES( " + columns + ") values( " + values + ")";
}

std::string XFileInsertTemplate(const std::string& leadingColumns, int leadingCount)
{
    std::string parameters = "?";
    for (int i = 1; i < leadingCount + kFileColumnCount + kMusicColumnCount; ++i)
        parameters += ", ?";
    return "insert into XFILES( " + leadingColumns + ", " + kFileColumns + ", " + kMusicColumns + ") values( " +
           parameters + ")";
}

bool XFileRowBinder::Bind(DatabaseHandle& handle, const XFile& file)
{
    _displayPath = JoinDisplayPath(file.displayPath);
    int index = _first;
    bool ok = handle.BindText(index++, file.displayName.c_str()) && handle.BindText(index++, _displayPath.c_str()) &&
              handle.BindInt(index++, file.isFolder ? 1 : 0) && handle.BindInt64(index++, wide(file.size)) &&
              handle.BindInt(index++, static_cast<int>(file.fileType)) &&
              handle.BindInt(index++, static_cast<int>(file.usage)) &&
              handle.BindInt64(index++, wide(file.dateCreated)) && handle.BindInt64(index++, wide(file.dateModified));
    if (!file.isMusic) {
        for (int i = 0; ok && i < kMusicColumnCount; ++i)
            ok = handle.BindNull(index++);
        return ok;
    }
    const XMusic& music = file.music;
    return ok && handle.BindInt(index++, static_cast<int>(music.transcodingtype)) &&
           handle.BindInt(index++, music.channels) && handle.BindInt(index++, music.kind) &&
           handle.BindText(index++, music.name.c_str()) && handle.BindText(index++, music.album.c_str()) &&
           handle.BindText(index++, music.artist.c_str()) && handle.BindText(index++, music.composer.c_str()) &&
           handle.BindText(index++, music.comment.c_str()) && handle.BindText(index++, music.description.c_str()) &&
           handle.BindText(index++, music.genre.c_str()) && handle.BindInt(index++, music.year) &&
           handle.BindInt64(index++, wide(music.time)) && handle.BindInt64(index++, wide(music.starttime)) &&
           handle.BindInt64(index++, wide(music.stoptime)) && handle.BindInt(index++, music.trackcount) &&
           handle.BindInt(index++, music.tracknumber) && handle.BindInt(index++, music.disccount) &&
           handle.BindInt(index++, music.discnumber) && handle.BindInt(index++, music.compilation) &&
           handle.BindInt(index++, music.bitrate) && handle.BindInt64(index++, wide(music.samplerate)) &&
           handle.BindInt(index++, music.userrating) && handle.BindInt(index++, music.bpm) &&
           handle.BindText(index++, music.eqpreset.c_str()) && handle.BindInt(index++, music.relativevolume) &&
           handle.BindInt(index++, music.datakind) && handle.BindText(index++, music.dataurl.c_str());
}

void ReadXFileRow(DatabaseHandle& handle, const char* idColumn, XFile& file)
{
    file.id = unsignedColumn(handle, idColumn);
    file.displayName = handle.GetColumnText("DisplayName");
    file.displayPath = SplitDisplayPath(handle.GetColumnText("DisplayPath"));
    file.isFolder = handle.GetColumnInt("IsFolder") != 0;
    file.size = unsignedColumn(handle, "Size");
    file.fileType = narrowColumn<XFileType>(handle, "FileType");
    file.usage = narrowColumn<XFileUsage>(handle, "Usage");
    file.dateCreated = unsignedColumn(handle, "DateCreated");
    file.dateModified = unsignedColumn(handle, "DateModified");
    file.isMusic = !handle.IsColumnNull("MusicName");
    if (file.isMusic)
        readMusic(handle, file.music);
}
