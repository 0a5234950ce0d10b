// Constructors and copying of the library and file-transfer messages.
#include "XmlBindingH.h"
#include "messages/OwnedList.h"

// Default music record: two channels, kind 2, no transcoding, and zero for every number.
XMusic::XMusic()
    : TpnXml("XMusic"),
      transcodingtype(XFILE_NO_TRANSCODING),
      channels(2),
      kind(2),
      year(0),
      time(0),
      starttime(0),
      stoptime(0),
      trackcount(0),
      tracknumber(0),
      disccount(0),
      discnumber(0),
      compilation(0),
      bitrate(0),
      samplerate(0),
      userrating(0),
      bpm(0),
      relativevolume(0),
      datakind(0) {}

// isMusic starts false, so XFileInsertStatement and XFileRowBinder write no music values until a
// parser marks the file as music.
XFile::XFile()
    : TpnXml("XFile"),
      id(0),
      isFolder(false),
      size(0),
      dateCreated(0),
      dateModified(0),
      fileType(FILETYPE_INVALID),
      usage(XFILE_USAGE_NONE),
      isMusic(false) {}

XPlaylist::XPlaylist() : TpnXml("XPlaylist"), id(0) {}

XPlaylistItem::XPlaylistItem() : TpnXml("XPlaylistItem"), id(0), playlistId(0), fileId(0) {}

// A null files pointer means the list is absent. The destructor deletes a present one.
XFileSet::XFileSet() : TpnXml("XFileSet"), revision(0), files(nullptr) {}

// The copy owns its own files list, so deleting either object leaves the other's list intact.
XFileSet::XFileSet(const XFileSet& other)
    : TpnXml(other), server(other.server), revision(other.revision), files(copyOwnedList(other.files)) {}

XFileSet& XFileSet::operator=(const XFileSet& other) {
    TpnXml::operator=(other);
    server = other.server;
    revision = other.revision;
    // The list is copied before the old one is deleted, so assigning a set to itself keeps its
    // files.
    assignOwnedList(files, other.files);
    return *this;
}

XFileSet::~XFileSet() {
    delete files;
}

void XFileSet::AdoptReadLists(struct soap* context) {
    adoptReadList(context, files);
}

// All six lists start absent. Each is deleted by the destructor, copied by the copy constructor
// and assignment, and unlinked by AdoptReadLists, so a new list member needs all four places.
XFileSetDelta::XFileSetDelta()
    : TpnXml("XFileSetDelta"),
      databaseSignature(0),
      fromRevision(0),
      toRevision(0),
      hasMoreDelta(false),
      addedFiles(nullptr),
      deletedFileIds(nullptr),
      addedPlaylists(nullptr),
      deletedPlaylistIds(nullptr),
      addedPlaylistItems(nullptr),
      deletedPlaylistItemIds(nullptr) {}

XFileSetDelta::XFileSetDelta(const XFileSetDelta& other)
    : TpnXml(other),
      server(other.server),
      databaseSignature(other.databaseSignature),
      fromRevision(other.fromRevision),
      toRevision(other.toRevision),
      hasMoreDelta(other.hasMoreDelta),
      addedFiles(copyOwnedList(other.addedFiles)),
      deletedFileIds(copyOwnedList(other.deletedFileIds)),
      addedPlaylists(copyOwnedList(other.addedPlaylists)),
      deletedPlaylistIds(copyOwnedList(other.deletedPlaylistIds)),
      addedPlaylistItems(copyOwnedList(other.addedPlaylistItems)),
      deletedPlaylistItemIds(copyOwnedList(other.deletedPlaylistItemIds)) {}

XFileSetDelta& XFileSetDelta::operator=(const XFileSetDelta& other) {
    TpnXml::operator=(other);
    server = other.server;
    databaseSignature = other.databaseSignature;
    fromRevision = other.fromRevision;
    toRevision = other.toRevision;
    hasMoreDelta = other.hasMoreDelta;
    assignOwnedList(addedFiles, other.addedFiles);
    assignOwnedList(deletedFileIds, other.deletedFileIds);
    assignOwnedList(addedPlaylists, other.addedPlaylists);
    assignOwnedList(deletedPlaylistIds, other.deletedPlaylistIds);
    assignOwnedList(addedPlaylistItems, other.addedPlaylistItems);
    assignOwnedList(deletedPlaylistItemIds, other.deletedPlaylistItemIds);
    return *this;
}

XFileSetDelta::~XFileSetDelta() {
    delete addedFiles;
    delete deletedFileIds;
    delete addedPlaylists;
    delete deletedPlaylistIds;
    delete addedPlaylistItems;
    delete deletedPlaylistItemIds;
}

// Called after a read, so the lists the reader allocated stay alive after the soap context is
// freed and are deleted by this delta.
void XFileSetDelta::AdoptReadLists(struct soap* context) {
    adoptReadList(context, addedFiles);
    adoptReadList(context, deletedFileIds);
    adoptReadList(context, addedPlaylists);
    adoptReadList(context, deletedPlaylistIds);
    adoptReadList(context, addedPlaylistItems);
    adoptReadList(context, deletedPlaylistItemIds);
}

// A default request asks from revision 0.
XRequestDatabase::XRequestDatabase() : XRequestDatabase(0) {}

XRequestDatabase::XRequestDatabase(unsigned int fromRevision) : TpnXml("XRequestDatabase"), fromRevision(fromRevision) {}

// A default request is raw, for file 0 at byte 0. This constructor always sets offsetInSeconds to
// 0.
XRequestFile::XRequestFile() : XRequestFile(0, 0, XREQUEST_TYPE_RAW, 0) {}

XRequestFile::XRequestFile(unsigned int requestId, unsigned int fileId, enum XRequestType requestType,
                           unsigned int offsetInBytes)
    : TpnXml("XRequestFile"),
      requestId(requestId),
      fileId(fileId),
      requestType(requestType),
      offsetInSeconds(0),
      offsetInBytes(offsetInBytes) {}

ClientSupportProfile::ClientSupportProfile()
    : bitRateThreshold(0), requestedBitRate(0), vbrSupported(false), bandwidthAvailable(0), bandwidthUsed(0) {}

// Delegates with a default ClientSupportProfile, zero ids and zero offsets.
XRequestFileWithProfile::XRequestFileWithProfile() : XRequestFileWithProfile(ClientSupportProfile(), 0, 0, 0, 0) {}

XRequestFileWithProfile::XRequestFileWithProfile(const ClientSupportProfile& profile, unsigned int requestId,
                                                 unsigned int fileId, unsigned int offsetInSeconds,
                                                 unsigned int offsetInBytes)
    : TpnXml("XRequestFileWithProfile"),
      requestId(requestId),
      fileId(fileId),
      offsetInSeconds(offsetInSeconds),
      offsetInBytes(offsetInBytes),
      profile(profile) {}

// error starts as XRESPONSE_FILE_ERROR_UNKNOWN and every count as zero, so an unfilled response
// reports an unknown error.
XResponseFile::XResponseFile()
    : TpnXml("XResponseFile"),
      error(XRESPONSE_FILE_ERROR_UNKNOWN),
      requestId(0),
      fileId(0),
      transcoded(false),
      fileSize(0),
      offsetInSeconds(0),
      offsetInBytes(0),
      length(0),
      isEof(false) {}
