// The mapping between an XFile and the columns every table of library rows
// shares: the local library and the copies of the buddies' libraries keep the
// same display, file and music columns after leading columns of their own.
//
// Sizes, times and the other unsigned 32-bit fields are written and read as
// 64-bit integers, so values of 2^31 and above keep their exact value.
// A row is a music row exactly when MusicName is not NULL; a file without
// music information leaves every music column NULL.
#pragma once

#include <string>

#include "XmlBindingH.h"

class DatabaseHandle;

// "insert into XFILES( <leadingColumns>, DisplayName, ... ) values( <leadingValues>, ... )"
// for file: leadingValues is already formatted SQL for leadingColumns.
std::string XFileInsertStatement(const std::string& leadingColumns, const std::string& leadingValues,
                                 const XFile& file);

// The bound form of the same insert, for many rows through one prepared
// statement: "insert into XFILES( <leadingColumns>, <every file and music
// column> ) values( ?, ... )" with leadingCount parameters for the leading
// columns first.
std::string XFileInsertTemplate(const std::string& leadingColumns, int leadingCount);

// Binds files to such a prepared statement after its leading parameters,
// with the values XFileInsertStatement writes; a file without music
// information binds NULL to every music column. The bound texts stay valid
// until the next Bind.
class XFileRowBinder {
public:
    explicit XFileRowBinder(int leadingCount) : _first(leadingCount + 1) {}
    bool Bind(DatabaseHandle& handle, const XFile& file);

private:
    int _first;
    std::string _displayPath;
};

// Fills files from the rows of a "select *" over such a table; the XFile id
// comes from the column idColumn. The columns are looked up once, when the
// reader is made over the prepared statement, not on every row.
class XFileRowReader {
public:
    XFileRowReader(DatabaseHandle& handle, const char* idColumn);
    // Reads the current row; a file reused from row to row keeps the storage
    // of its strings.
    void Read(XFile& file);

private:
    enum Column {
        kId, kDisplayName, kDisplayPath, kIsFolder, kSize, kFileType, kUsage, kDateCreated, kDateModified,
        kTranscodingType, kMusicChannels, kMusicKind, kMusicName, kMusicAlbum, kMusicArtist, kMusicComposer,
        kMusicComment, kMusicDescription, kMusicGenre, kMusicYear, kMusicTime, kMusicStartTime, kMusicStopTime,
        kMusicTrackCount, kMusicTrackNumber, kMusicDiscCount, kMusicDiscNumber, kMusicCompilation, kMusicBitRate,
        kMusicSampleRate, kMusicUserRating, kMusicBpm, kMusicEqPreset, kMusicRelativeVolume, kMusicDataKind,
        kMusicDataUrl, kColumnCount
    };
    void readMusic(XMusic& music);
    const char* text(Column column);
    unsigned int unsignedValue(Column column);
    template <class T>
    T narrow(Column column);

    DatabaseHandle& _handle;
    int _columns[kColumnCount];
};

// Fills file from the current row of such a statement (one row: the columns
// are looked up for this row alone).
void ReadXFileRow(DatabaseHandle& handle, const char* idColumn, XFile& file);
