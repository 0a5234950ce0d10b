/*
 * Builds the SQL that writes an XFile into XFILES and reads it back, always in one column order:
 * the caller's leading columns, then eight file columns, then 27 music columns.
 * XFileInsertStatement formats literal values into one statement. XFileInsertTemplate and
 * XFileRowBinder give the prepared form, with parameters bound by position. XFileRowReader maps a
 * result row back by column name. The column lists, the format strings and the bind order must
 * name the columns in the same order; the reader only needs the same names.
 */
#include "library/XFileRow.h"

#include "library/DisplayPath.h"
#include "library/SqlText.h"
#include "persistence/DatabaseHandle.h"

namespace {

// The order here must match the file part of fileValues and the first eight binds in
// XFileRowBinder::Bind.
constexpr const char* kFileColumns =
    "DisplayName, DisplayPath, IsFolder, Size, FileType, Usage, DateCreated, DateModified";
// These 27 names must stay in the order of musicValues and of the music binds in Bind.
constexpr const char* kMusicColumns =
    "TranscodingType, MusicChannels, MusicKind, MusicName, MusicAlbum, MusicArtist, MusicComposer, "
    "MusicComment, MusicDescription, MusicGenre, MusicYear, MusicTime, MusicStartTime, MusicStopTime, "
    "MusicTrackCount, MusicTrackNumber, MusicDiscCount, MusicDiscNumber, MusicCompilation, MusicBitRate, "
    "MusicSampleRate, MusicUserRating, MusicBpm, MusicEqPreset, MusicRelativeVolume, MusicDataKind, MusicDataUrl";

// The template's parameter count is built from these two counts, so each must equal the number of
// names in its list.
constexpr int kFileColumnCount = 8;
constexpr int kMusicColumnCount = 27;

// Widens an unsigned 32-bit field for %lld and BindInt64, so a size of 3000000000 is stored as
// 3000000000 and does not wrap to a negative 32-bit value.
long long wide(unsigned int value)
{
    return static_cast<long long>(value);
}

// Formats the eight file values in kFileColumns order. Texts go inside single quotes through %q,
// the folder flag becomes 1 or 0, and the display path list is joined into one text.
std::string fileValues(const XFile& file)
{
    return SqlText("'%q', '%q', %d, %lld, %d, %d, %lld, %lld", file.displayName.c_str(),
                   JoinDisplayPath(file.displayPath).c_str(), file.isFolder ? 1 : 0, wide(file.size),
                   static_cast<int>(file.fileType), static_cast<int>(file.usage), wide(file.dateCreated),
                   wide(file.dateModified));
}

// Has one conversion per music column, in kMusicColumns order; a new column needs both a
// conversion and an argument at the same place.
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

} // namespace

std::string XFileInsertStatement(const std::string& leadingColumns, const std::string& leadingValues,
                                 const XFile& file)
{
    // The music columns are named only for a music file, so a non-music row gets no music values
    // from this statement.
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
    // Starts with one '?' and adds ", ?" per further column; leadingCount 2 gives 2 + 8 + 27 = 37
    // parameters. The music columns are always named, which is why Bind must fill them even for a
    // non-music file.
    std::string parameters = "?";
    for (int i = 1; i < leadingCount + kFileColumnCount + kMusicColumnCount; ++i)
        parameters += ", ?";
    return "insert into XFILES( " + leadingColumns + ", " + kFileColumns + ", " + kMusicColumns + ") values( " +
           parameters + ")";
}

bool XFileRowBinder::Bind(DatabaseHandle& handle, const XFile& file)
{
    // The joined path is kept in a member because BindText gets only its pointer, which must stay
    // valid until the next Bind.
    _displayPath = JoinDisplayPath(file.displayPath);
    // _first is leadingCount + 1: parameters count from 1, so the file values begin right after
    // the leading ones.
    int index = _first;
    // The && chain stops at the first failed bind, leaving ok false; the later binds are not
    // attempted.
    bool ok = handle.BindText(index++, file.displayName.c_str()) && handle.BindText(index++, _displayPath.c_str()) &&
              handle.BindInt(index++, file.isFolder ? 1 : 0) && handle.BindInt64(index++, wide(file.size)) &&
              handle.BindInt(index++, static_cast<int>(file.fileType)) &&
              handle.BindInt(index++, static_cast<int>(file.usage)) &&
              handle.BindInt64(index++, wide(file.dateCreated)) && handle.BindInt64(index++, wide(file.dateModified));
    // A non-music file binds NULL to all 27 music parameters, so MusicName is NULL and the reader
    // takes the row as non-music. The loop stops at the first failure.
    if (!file.isMusic) {
        for (int i = 0; ok && i < kMusicColumnCount; ++i)
            ok = handle.BindNull(index++);
        return ok;
    }
    const XMusic& music = file.music;
    // The binds follow kMusicColumns order. The result is false if any file bind or any music bind
    // failed.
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

// Looks up each column's position once. The kId slot uses the caller's idColumn, which is why
// kNames holds nullptr there. kNames follows the Column enum: nullptr plus 35 names, 36 in all,
// equal to kColumnCount.
XFileRowReader::XFileRowReader(DatabaseHandle& handle, const char* idColumn) : _handle(handle)
{
    static constexpr const char* kNames[kColumnCount] = {
        nullptr, "DisplayName", "DisplayPath", "IsFolder", "Size", "FileType", "Usage", "DateCreated",
        "DateModified", "TranscodingType", "MusicChannels", "MusicKind", "MusicName", "MusicAlbum", "MusicArtist",
        "MusicComposer", "MusicComment", "MusicDescription", "MusicGenre", "MusicYear", "MusicTime",
        "MusicStartTime", "MusicStopTime", "MusicTrackCount", "MusicTrackNumber", "MusicDiscCount",
        "MusicDiscNumber", "MusicCompilation", "MusicBitRate", "MusicSampleRate", "MusicUserRating", "MusicBpm",
        "MusicEqPreset", "MusicRelativeVolume", "MusicDataKind", "MusicDataUrl"};
    for (int i = 0; i < kColumnCount; ++i)
        _columns[i] = handle.getColumnIndex(i == kId ? idColumn : kNames[i]);
}

const char* XFileRowReader::text(Column column)
{
    return _handle.GetColumnTextAt(_columns[column]);
}

// Reads the column as 64 bits and casts it back to 32 bits, the reverse of wide: a stored
// 3000000000 comes back as 3000000000.
unsigned int XFileRowReader::unsignedValue(Column column)
{
    return static_cast<unsigned int>(_handle.GetColumnInt64At(_columns[column]));
}

// Reads the column as int and converts it with static_cast to the field's own type, such as an
// enum or unsigned short.
template <class T>
T XFileRowReader::narrow(Column column)
{
    return static_cast<T>(_handle.GetColumnIntAt(_columns[column]));
}

void XFileRowReader::Read(XFile& file)
{
    file.id = unsignedValue(kId);
    file.displayName = text(kDisplayName);
    // Splits the joined text back into the display path list that JoinDisplayPath made.
    file.displayPath = SplitDisplayPath(text(kDisplayPath));
    file.isFolder = narrow<int>(kIsFolder) != 0;
    file.size = unsignedValue(kSize);
    file.fileType = narrow<XFileType>(kFileType);
    file.usage = narrow<XFileUsage>(kUsage);
    file.dateCreated = unsignedValue(kDateCreated);
    file.dateModified = unsignedValue(kDateModified);
    // A NULL MusicName marks a non-music row, matching Bind, which binds NULL there only for
    // non-music files.
    file.isMusic = !_handle.IsColumnNullAt(_columns[kMusicName]);
    // A file read over an earlier row keeps none of that row's music.
    if (file.isMusic)
        readMusic(file.music);
    else
        file.music = XMusic();
}

void XFileRowReader::readMusic(XMusic& music)
{
    music.transcodingtype = narrow<XFileTranscoding>(kTranscodingType);
    music.channels = narrow<unsigned short>(kMusicChannels);
    music.kind = narrow<unsigned char>(kMusicKind);
    music.name = text(kMusicName);
    music.album = text(kMusicAlbum);
    music.artist = text(kMusicArtist);
    music.composer = text(kMusicComposer);
    music.comment = text(kMusicComment);
    music.description = text(kMusicDescription);
    music.genre = text(kMusicGenre);
    music.year = narrow<unsigned short>(kMusicYear);
    music.time = unsignedValue(kMusicTime);
    music.starttime = unsignedValue(kMusicStartTime);
    music.stoptime = unsignedValue(kMusicStopTime);
    music.trackcount = narrow<unsigned short>(kMusicTrackCount);
    music.tracknumber = narrow<unsigned short>(kMusicTrackNumber);
    music.disccount = narrow<unsigned short>(kMusicDiscCount);
    music.discnumber = narrow<unsigned short>(kMusicDiscNumber);
    music.compilation = narrow<unsigned char>(kMusicCompilation);
    music.bitrate = narrow<unsigned short>(kMusicBitRate);
    music.samplerate = unsignedValue(kMusicSampleRate);
    music.userrating = narrow<unsigned char>(kMusicUserRating);
    music.bpm = narrow<unsigned short>(kMusicBpm);
    music.eqpreset = text(kMusicEqPreset);
    music.relativevolume = narrow<unsigned char>(kMusicRelativeVolume);
    music.datakind = narrow<unsigned char>(kMusicDataKind);
    music.dataurl = text(kMusicDataUrl);
}

// Makes a new reader on each call, so the column lookup runs for every row; a loop over many rows
// should keep one XFileRowReader.
void ReadXFileRow(DatabaseHandle& handle, const char* idColumn, XFile& file)
{
    XFileRowReader(handle, idColumn).Read(file);
}
