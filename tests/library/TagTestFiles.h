// Media files for the tag reader tests: the committed fixtures (made by
// make-tag-fixtures.sh) and small byte builders for the edge cases the
// encoders cannot be asked to write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TpnFilePath.h"
#include "messages/XmlMessages.h"

namespace tpn_test {

// The texts every encoded fixture carries (make-tag-fixtures.sh); the MP3
// encoder writes no composer.
void expectFixtureTexts(const XMusic& music, bool withComposer = true);

// The bytes of a committed fixture ("cbr128.mp3").
std::string fixtureBytes(const std::string& name);
std::string fixturePath(const std::string& name);
// Writes bytes to a file and returns its path.
TpnFilePath writeFile(const std::string& path, const std::string& bytes);
// An XFile as the folder scanner hands it to a reader.
XFile scannedFile(XFileType type, const std::string& displayName = "Display Name");

// Little and big-endian fields.
std::string le16(uint16_t value);
std::string le32(uint32_t value);
std::string le64(uint64_t value);
std::string be16(uint16_t value);
std::string be32(uint32_t value);
// UTF-16LE of a UTF-8 text, with a terminating NUL when asked.
std::string utf16le(const std::string& utf8, bool terminate = false);

// MPEG-1 Layer III frames at 128 kbit/s, 44100 Hz, of zeros: enough for a
// reader to find the audio header.
std::string mpegFrames(int count, bool mono = false);
// An ID3v2 frame of the tag version (2, 3 or 4) and a whole tag.
std::string id3v2Frame(int version, const std::string& id, const std::string& body);
std::string id3v2Tag(int version, const std::string& frames);
// A text frame body: encoding byte and text bytes.
std::string id3Text(uint8_t encoding, const std::string& bytes);
// A 128-byte ID3v1 tag.
std::string id3v1Tag(const std::string& title, const std::string& artist, uint8_t genre);

// One MPEG-4 atom.
std::string atom(const std::string& type, const std::string& data);

// An ASF object: GUID, 64-bit size, data.
std::string asfObject(const std::array<unsigned char, 16>& guid, const std::string& data);
// An Extended Content Description descriptor with a value of the type.
std::string asfDescriptor(const std::string& name, uint16_t type, const std::string& value);
// A header block of exactly 64 KiB holding the objects.
std::string asfBlock(const std::string& objects);

} // namespace tpn_test
