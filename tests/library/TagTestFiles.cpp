/*
 * Builds the bytes the tag reader tests feed to the parsers: committed fixtures read from the
 * TPN_TAG_FIXTURES folder, fixed-width integer fields, and assemblers for MPEG audio frames, ID3v1
 * and ID3v2 tags, MPEG-4 atoms and ASF objects. The builders compose upward: le16 and be16 are the
 * base, and wider fields join two halves. Each container builder puts a size computed from the
 * body it is given in front of it, so callers supply only payloads.
 */
#include "library/TagTestFiles.h"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "foundation/TpnString.h"
#include "library/AsfReader.h"

namespace tpn_test {

void expectFixtureTexts(const XMusic& music, bool withComposer) {
    EXPECT_EQ("Fixture Title", music.name);
    EXPECT_EQ("Fixture Artist", music.artist);
    EXPECT_EQ("Fixture Album", music.album);
    EXPECT_EQ(withComposer ? "Fixture Composer" : "", music.composer);
    EXPECT_EQ("Rock", music.genre);
}

std::string fixturePath(const std::string& name) { return std::string(TPN_TAG_FIXTURES) + "/" + name; }

std::string fixtureBytes(const std::string& name) {
    std::ifstream file(fixturePath(name), std::ios::binary);
    // A missing fixture throws, so a test never parses empty bytes in its place.
    if (!file)
        throw std::runtime_error("missing fixture " + name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TpnFilePath writeFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return TpnFilePath::FromNative(path);
}

XFile scannedFile(XFileType type, const std::string& displayName) {
    XFile xfile;
    xfile.fileType = type;
    xfile.displayName = displayName;
    return xfile;
}

// Low byte first: le16(0x1234) gives 0x34 then 0x12, and le32 and le64 put the low half first in
// the same way.
std::string le16(uint16_t value) { return {char(value), char(value >> 8)}; }
std::string le32(uint32_t value) { return le16(uint16_t(value)) + le16(uint16_t(value >> 16)); }
std::string le64(uint64_t value) { return le32(uint32_t(value)) + le32(uint32_t(value >> 32)); }
std::string be16(uint16_t value) { return {char(value >> 8), char(value)}; }
std::string be32(uint32_t value) { return be16(uint16_t(value >> 16)) + be16(uint16_t(value)); }

std::string utf16le(const std::string& utf8, bool terminate) {
    const TpnUtf16String text{TpnUtf8String(utf8)};
    std::string bytes;
    for (int i = 0; i < text.UnitCount(); ++i)
        bytes += le16(text.c_str()[i]);
    return terminate ? bytes + std::string(2, '\0') : bytes;
}

std::string mpegFrames(int count, bool mono) {
    // Sync, MPEG-1 Layer III without CRC; 128 kbit/s at 44100 Hz; channel mode.
    std::string frame = {'\xff', '\xfb', '\x90', mono ? '\xc4' : '\x04'};
    // 144 * 128000 / 44100 is 417.96, so each frame is 417 bytes, with zeros after the four header
    // bytes.
    frame.resize(417, '\0'); // 144 * 128000 / 44100
    std::string frames;
    for (int i = 0; i < count; ++i)
        frames += frame;
    return frames;
}

namespace {

// Seven bits per byte with the top bit clear: 200 gives 0, 0, 1, 72, since 200 = 128 + 72.
std::string synchsafe(uint32_t value) {
    return {char((value >> 21) & 0x7f), char((value >> 14) & 0x7f), char((value >> 7) & 0x7f), char(value & 0x7f)};
}

} // namespace

std::string id3v2Frame(int version, const std::string& id, const std::string& body) {
    const auto size = static_cast<uint32_t>(body.size());
    if (version == 2)
        return id + std::string{char(size >> 16), char(size >> 8), char(size)} + body;
    // Version 3 writes a plain 32-bit size and any other version a synchsafe one; two zero flag
    // bytes follow either way.
    return id + (version == 3 ? be32(size) : synchsafe(size)) + std::string(2, '\0') + body;
}

std::string id3v2Tag(int version, const std::string& frames) {
    // The synchsafe size counts the frames only, not these ten header bytes.
    return std::string("ID3") + char(version) + '\0' + '\0' + synchsafe(static_cast<uint32_t>(frames.size())) + frames;
}

std::string id3Text(uint8_t encoding, const std::string& bytes) { return std::string(1, char(encoding)) + bytes; }

std::string id3v1Tag(const std::string& title, const std::string& artist, uint8_t genre) {
    std::string tag = "TAG";
    // "abc" in a 30-byte field gives abc and 27 NULs; min keeps the pad count from wrapping when
    // the text is longer than the field.
    auto field = [&tag](const std::string& text, size_t size) { tag += text.substr(0, size) + std::string(size - std::min(size, text.size()), '\0'); };
    field(title, 30);
    field(artist, 30);
    field("", 30); // album
    field("", 4);  // year
    field("", 30); // comment
    tag += char(genre);
    return tag;
}

std::string atom(const std::string& type, const std::string& data) {
    // The size counts the 8-byte header itself, so a 4-byte body gives 12.
    return be32(static_cast<uint32_t>(8 + data.size())) + type + data;
}

std::string asfObject(const std::array<unsigned char, 16>& guid, const std::string& data) {
    // The size counts the 16-byte GUID and the 8-byte size field, so 10 data bytes give 34.
    return std::string(guid.begin(), guid.end()) + le64(24 + data.size()) + data;
}

std::string asfDescriptor(const std::string& name, uint16_t type, const std::string& value) {
    const std::string wideName = utf16le(name, true);
    // The name length is in bytes and includes the terminating NUL, so "ab" gives 6.
    return le16(static_cast<uint16_t>(wideName.size())) + wideName + le16(type) +
           le16(static_cast<uint16_t>(value.size())) + value;
}

std::string asfBlock(const std::string& objects) {
    std::string block = objects;
    // Pads with zeros up to kAsfHeaderBlockSize; objects longer than that are cut.
    block.resize(kAsfHeaderBlockSize, '\0');
    return block;
}

} // namespace tpn_test
