#include <cstdlib>
#include <optional>
#include <string>

#include <commentsframe.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <mpegheader.h>
#include <mpegproperties.h>
#include <textidentificationframe.h>
#include <tfilestream.h>

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"
#include "library/Id3FrameFactory.h"
#include "library/Id3Genres.h"
#include "library/MediaFileParser.h"

namespace {

using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::TextIdentificationFrame;

// A frame's text as UTF-8 by its encoding byte: Latin-1, UTF-16 with a
// byte-order mark, UTF-16BE and UTF-8 are known; another encoding is logged
// and gives an empty text, and so does a text that is not valid Unicode.
// The byte is taken as a number: TagLib keeps whatever the file says, also
// values outside its enumeration.
std::string frameText(int encoding, const TagLib::String& text) {
    if (encoding != TagLib::String::Latin1 && encoding != TagLib::String::UTF16 &&
        encoding != TagLib::String::UTF16BE && encoding != TagLib::String::UTF8) {
        TPN_LOG(TPN_ERROR, "Encoding Unknown!!! (%d)", encoding);
        return std::string();
    }
    std::string utf8 = text.to8Bit(true);
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size())))
        return std::string();
    return utf8;
}

// The first text of the first frame with this ID; nothing when the tag has
// no such frame.
std::optional<std::string> textFrame(const TagLib::ID3v2::Tag* tag, const char* id) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto found = frames.find(id);
    if (found == frames.end() || found->second.isEmpty())
        return std::nullopt;
    const auto* frame = dynamic_cast<const TextIdentificationFrame*>(found->second.front());
    if (!frame)
        return std::nullopt;
    const TagLib::StringList fields = frame->fieldList();
    return frameText(static_cast<int>(frame->textEncoding()), fields.isEmpty() ? TagLib::String() : fields.front());
}

std::optional<std::string> commentFrame(const TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto found = frames.find("COMM");
    if (found == frames.end())
        return std::nullopt;
    for (const TagLib::ID3v2::Frame* frame : found->second) {
        const auto* comment = dynamic_cast<const CommentsFrame*>(frame);
        if (comment && comment->description() == "COMM")
            return frameText(static_cast<int>(comment->textEncoding()), comment->text());
    }
    return std::nullopt;
}

// "n" or "n/m".
void readNumberPair(const std::string& text, unsigned short& number, unsigned short& count) {
    number = static_cast<unsigned short>(std::atoi(text.c_str()));
    const size_t slash = text.find('/');
    count = slash == std::string::npos ? 0 : static_cast<unsigned short>(std::atoi(text.c_str() + slash + 1));
}

// The texts and numbers of the ID3v2 tag, then what only the ID3v1 tag
// holds.
void readTags(TagLib::MPEG::File& file, XMusic& music) {
    const TagLib::ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    const TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
    auto fromV1 = [](const TagLib::String& text) { return frameText(TagLib::String::UTF8, text); };

    if (auto text = textFrame(tag, "TIT2"))
        music.name = *text;
    else if (v1 && !v1->title().isEmpty())
        music.name = fromV1(v1->title());
    if (auto text = textFrame(tag, "TALB"))
        music.album = *text;
    else if (v1 && !v1->album().isEmpty())
        music.album = fromV1(v1->album());
    std::optional<std::string> artist;
    for (const char* id : {"TPE1", "TPE2", "TPE3", "TCOM"})
        if (!artist)
            artist = textFrame(tag, id);
    if (artist)
        music.artist = *artist;
    else if (v1 && !v1->artist().isEmpty())
        music.artist = fromV1(v1->artist());
    if (auto text = textFrame(tag, "TCOM"))
        music.composer = *text;
    if (auto text = commentFrame(tag))
        music.comment = *text;
    if (auto text = textFrame(tag, Id3FrameFactory::kRawGenreFrameId))
        music.genre = genreFromId3Text(*text);
    else if (v1 && id3v1GenreName(static_cast<int>(v1->genreNumber())))
        music.genre = id3v1GenreName(static_cast<int>(v1->genreNumber()));

    // Older tags' TYER arrives renamed to TDRC, whose text starts with the year.
    if (auto text = textFrame(tag, "TDRC"))
        music.year = static_cast<unsigned short>(std::atoi(text->c_str()));
    else if (v1 && v1->year() != 0)
        music.year = static_cast<unsigned short>(v1->year());
    if (auto text = textFrame(tag, "TRCK"))
        readNumberPair(*text, music.tracknumber, music.trackcount);
    else if (v1 && v1->track() != 0)
        music.tracknumber = static_cast<unsigned short>(v1->track());
    if (auto text = textFrame(tag, "TPOS"))
        readNumberPair(*text, music.discnumber, music.disccount);
    if (auto text = textFrame(tag, "TBPM"))
        music.bpm = static_cast<unsigned short>(std::atoi(text->c_str()));
}

// The average of a variable-rate stream (whose first frame carries a "Xing"
// or "VBRI" header), else the first frame's rate. Constant-rate encoders
// write an "Info" header too, whose totals would give a rate a little off
// the nominal one.
int streamBitrate(TagLib::MPEG::File& file, const TagLib::MPEG::Properties& properties) {
    const long offset = file.firstFrameOffset();
    if (offset < 0)
        return properties.bitrate();
    const TagLib::MPEG::Header header(&file, offset, false);
    if (!header.isValid())
        return properties.bitrate();
    file.seek(offset);
    const TagLib::ByteVector frame = file.readBlock(static_cast<size_t>(header.frameLength()));
    if (frame.find("Xing") >= 0 || frame.find("VBRI") >= 0)
        return properties.bitrate();
    return header.bitrate();
}

} // namespace

bool ParseMp3Stream(XFile& xfile, TagLib::IOStream& stream, const std::string& name) {
    TPN_ASSERT(xfile.fileType == FILETYPE_MP3);
    Id3FrameFactory factory;
    TagLib::MPEG::File file(&stream, &factory, true, TagLib::AudioProperties::Average);
    const TagLib::MPEG::Properties* properties = file.isValid() ? file.audioProperties() : nullptr;
    if (!properties || properties->sampleRate() <= 0) {
        TPN_LOG(TPN_ERROR, "MP3 error. Not tag found: %s", name.c_str());
        return false;
    }
    MarkAsMusic(xfile);
    XMusic& music = xfile.music;
    music.channels = properties->channelMode() == TagLib::MPEG::Header::SingleChannel ? 1 : 2;
    music.time = static_cast<unsigned int>(properties->lengthInSeconds()) * 1000;
    music.samplerate = static_cast<unsigned int>(properties->sampleRate());
    music.bitrate = static_cast<unsigned short>(streamBitrate(file, *properties));
    readTags(file, music);
    music.transcodingtype =
        music.bitrate >= 1 && music.bitrate <= 159 ? XFILE_NO_TRANSCODING_BITRATE : XFILE_TRANSCODING_EXPECTED;
    FillMusicDefaults(xfile);
    return true;
}

bool ParseMp3File(XFile& xfile, const TpnFilePath& path) {
    const std::string name = path.ToNative();
    TagLib::FileStream stream(name.c_str(), true);
    if (!stream.isOpen()) {
        TPN_ASSERT(xfile.fileType == FILETYPE_MP3);
        TPN_LOG(TPN_ERROR, "MP3 error. Not tag found: %s", name.c_str());
        return false;
    }
    return ParseMp3Stream(xfile, stream, name);
}
