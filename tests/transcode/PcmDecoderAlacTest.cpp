// The Apple Lossless decoder over ffmpeg's files, bit for bit against the
// PCM they were made from and against libavcodec's decoder, and over those
// files with their atoms rewritten: what the reader accepts, what it
// refuses, and where decoding starts and stops.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "library/ByteSource.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "transcode/PcmDecoderAlac.h"
#include "transcode/TranscodeTestFiles.h"

using namespace tpn_test;

namespace {

// An atom of an MPEG-4 file, its children parsed for the containers the
// tests rewrite.
struct Atom {
    std::string type;
    std::string payload; // leaves
    std::vector<Atom> children; // containers
    // Decides whether serialize writes children or payload. parseAtoms sets it only for the five
    // container types, and leaf() leaves it false.
    bool container = false;
};

// Reads a big-endian 32-bit value. Each char goes through uint8_t first, so a byte such as 0x80
// adds no sign bits: 00 00 01 00 gives 256.
uint32_t be32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

std::string put32(uint32_t v) {
    // The inverse of be32: put32(71) gives the bytes 00 00 00 47.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Walks size-prefixed atoms, each a 32-bit size that counts its 8-byte header, then a four-letter
// type. It stops once fewer than 8 bytes remain and expects every size to be at least 8.
std::vector<Atom> parseAtoms(const std::string& bytes) {
    // Every other type, mdat, ftyp and stsd among them, stays a raw payload, so its bytes come
    // back unchanged.
    static const std::set<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl"};
    std::vector<Atom> atoms;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t size = be32(bytes, at);
        Atom atom;
        atom.type = bytes.substr(at + 4, 4);
        const std::string content = bytes.substr(at + 8, size - 8);
        atom.container = containers.count(atom.type) > 0;
        if (atom.container)
            atom.children = parseAtoms(content);
        else
            atom.payload = content;
        atoms.push_back(atom);
        // Advances by the atom's own declared size, so the next header is read right after its
        // content.
        at += size;
    }
    return atoms;
}

// Recomputes each size from the current content, so a rewrite that grows or shrinks a payload
// stays consistent all the way up the tree. For example, leaf("abcd", "xyz") becomes 00 00 00 0B,
// then "abcd", then "xyz".
std::string serialize(const std::vector<Atom>& atoms) {
    std::string bytes;
    for (const Atom& atom : atoms) {
        const std::string content = atom.container ? serialize(atom.children) : atom.payload;
        bytes += put32(uint32_t(content.size() + 8)) + atom.type + content;
    }
    return bytes;
}

// Follows a '/'-separated path, taking the first atom of each type at each level, and returns
// nullptr when a step has no match. "moov/trak" looks for "moov" at the top, then for "trak" among
// its children.
Atom* find(std::vector<Atom>& atoms, const std::string& path) {
    const std::string head = path.substr(0, path.find('/'));
    for (Atom& atom : atoms)
        if (atom.type == head)
            return head == path ? &atom : find(atom.children, path.substr(head.size() + 1));
    return nullptr;
}

Atom leaf(const std::string& type, const std::string& payload) {
    Atom atom;
    atom.type = type;
    atom.payload = payload;
    return atom;
}

const char* kStbl = "moov/trak/mdia/minf/stbl";

// Copies the file's bytes straight into 16-bit values, so the PCM is read in the host's byte
// order.
Pcm sourcePcm(const std::string& name, int channels, int rate) {
    const std::string bytes = readBytes(mediaPath(name));
    Pcm pcm{channels, rate, std::vector<int16_t>(bytes.size() / 2)};
    std::memcpy(pcm.samples.data(), bytes.data(), bytes.size());
    return pcm;
}

struct Decoded {
    // When false, the pcm, counts and last fields stay at their defaults.
    bool opened = false;
    Pcm pcm;
    std::vector<int> counts; // values per update
    int last = 0; // 0 or -1
};

// Decodes bytes through the decoder's memory source; complaints dropped.
Decoded decodeBytes(const std::string& bytes, int startSeconds = 0, int startFraction = 0) {
    Decoded decoded;
    // The decoder's complaints go nowhere here; openWithComplaints is the one that captures them.
    FILE* sink = std::fopen("/dev/null", "w");
    {
        // The inner block destroys the decoder before its sink is closed.
        PcmDecoderAlac decoder(sink);
        decoded.opened = decoder.InitFromSource(std::make_unique<MemoryByteSource>(bytes.data(), bytes.size()),
                                                "memory", startSeconds, startFraction);
        if (decoded.opened) {
            decoded.pcm.channels = decoder.Channels();
            decoded.pcm.rate = decoder.SampleRate();
            // Only 1 keeps the loop going, so last ends up holding whichever of 0 or -1 stopped
            // it.
            while ((decoded.last = decoder.WaitForUpdate()) == 1) {
                int count = 0;
                // count is the number of int16 values across all channels, not frames.
                const int16_t* values = decoder.GetBuffer(count);
                decoded.pcm.samples.insert(decoded.pcm.samples.end(), values, values + count);
                decoded.counts.push_back(count);
            }
        }
    }
    std::fclose(sink);
    return decoded;
}

// What a rewrite of a file prints on the standard error stream and whether
// the file still opens.
std::pair<bool, std::string> openWithComplaints(const std::string& bytes) {
    char* text = nullptr;
    size_t size = 0;
    // A POSIX memory stream: text and size become valid only after fclose, and the buffer is
    // released with std::free.
    FILE* sink = open_memstream(&text, &size);
    bool opened = false;
    {
        PcmDecoderAlac decoder(sink);
        opened = decoder.InitFromSource(std::make_unique<MemoryByteSource>(bytes.data(), bytes.size()), "memory",
                                        0, 0);
    }
    // fclose flushes everything the destroyed decoder wrote, so complaints holds all of it.
    std::fclose(sink);
    std::string complaints(text, size);
    std::free(text);
    return {opened, complaints};
}

// A byte source that records where each read starts.
class RecordingSource : public MemoryByteSource {
public:
    RecordingSource(const std::string& bytes, std::vector<uint64_t>& offsets)
        : MemoryByteSource(bytes.data(), bytes.size()), _offsets(offsets) {}
    // The offset is recorded before delegating, so failed reads are listed as well.
    bool ReadAt(uint64_t offset, void* target, size_t count) const override {
        _offsets.push_back(offset);
        return MemoryByteSource::ReadAt(offset, target, count);
    }

private:
    // A reference to the caller's vector, which must outlive the source.
    std::vector<uint64_t>& _offsets;
};

TEST(PcmDecoderAlacTest, DecodesBitForBitLikeTheSourceAndLibav) {
    struct Case {
        const char* file;
        const char* pcm;
        int channels;
        int rate;
        bool mediaDataFirst;
    };
    const Case cases[] = {
        {"alac-stereo.m4a", "alac-stereo.pcm", 2, 44100, true},
        {"alac-mono.m4a", "alac-mono.pcm", 1, 22050, false},
        {"alac-raw.m4a", "alac-raw.pcm", 2, 44100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Pcm source = sourcePcm(c.pcm, c.channels, c.rate);
        const Pcm libav = decodeAll(mediaFilePath(c.file));
        // Checks that the fixture PCM and libav agree before either is compared with this decoder.
        ASSERT_EQ(source.samples, libav.samples);

        PcmDecoderAlac decoder;
        ASSERT_TRUE(decoder.Init(mediaFilePath(c.file), 0, 0));
        EXPECT_EQ(c.channels, decoder.Channels());
        EXPECT_EQ(c.rate, decoder.SampleRate());
        std::vector<int16_t> ours;
        std::vector<int> counts;
        int result = 0;
        while ((result = decoder.WaitForUpdate()) == 1) {
            int count = 0;
            const int16_t* values = decoder.GetBuffer(count);
            ours.insert(ours.end(), values, values + count);
            counts.push_back(count);
        }
        EXPECT_EQ(0, result);
        // Once the end is reached, later calls keep returning 0.
        EXPECT_EQ(0, decoder.WaitForUpdate());
        EXPECT_TRUE(ours == source.samples) << ours.size() << " values, source " << source.samples.size();
        // Full frames of 4096 samples per channel, then the frame with its
        // own count.
        ASSERT_GE(counts.size(), 2u);
        for (size_t i = 0; i + 1 < counts.size(); ++i)
            EXPECT_EQ(4096 * c.channels, counts[i]);
        // The last block holds the remainder. For example, a mono source of 21000 values would
        // give five blocks of 4096, then one of 520.
        EXPECT_EQ(source.samples.size() % (4096 * c.channels), size_t(counts.back()));

        // The movie first is read front to back; the media data first needs
        // one seek back, to the media data.
        const std::string bytes = readBytes(mediaPath(c.file));
        std::vector<uint64_t> offsets;
        PcmDecoderAlac recorded;
        // The source is moved into the decoder, while offsets stays owned by the test.
        ASSERT_TRUE(recorded.InitFromSource(std::make_unique<RecordingSource>(bytes, offsets), c.file, 0, 0));
        while (recorded.WaitForUpdate() == 1) {
        }
        int backwards = 0;
        for (size_t i = 1; i < offsets.size(); ++i)
            if (offsets[i] < offsets[i - 1]) {
                ++backwards;
                // A backward read must land on the first payload byte of mdat.
                EXPECT_EQ(mdatDataOffset(bytes), offsets[i]);
            }
        EXPECT_EQ(c.mediaDataFirst ? 1 : 0, backwards);
    }
}

TEST(PcmDecoderAlacTest, RewrittenHeadersThatAreRefused) {
    const std::string file = readBytes(mediaPath("alac-mono.m4a"));
    struct Case {
        const char* name;
        std::function<void(std::vector<Atom>&)> rewrite;
        std::string complaint; // printed, among others
    };
    // Returns a reference into the tree, so rewrites edit the stsd payload in place. It does not
    // check find's result, so stsd must exist.
    auto stsdPayload = [](std::vector<Atom>& atoms) -> std::string& { return find(atoms, "moov/trak/mdia/minf/stbl/stsd")->payload; };
    const Case cases[] = {
        {"isom brand", [](auto& atoms) { atoms[0].payload.replace(0, 4, "isom"); }, "not M4A file\n"},
        {"brand list not in whole words", [](auto& atoms) { atoms[0].payload += "ab"; }, "strange size for chunk ftyp"},
        {"unlisted atom in the movie", [](auto& atoms) { find(atoms, "moov")->children.push_back(leaf("abcd", "xyz")); },
         "(moov) unknown chunk id: abcd\n"},
        {"co64 in the sample table",
         [](auto& atoms) { find(atoms, kStbl)->children.push_back(leaf("co64", std::string(8, '\0'))); },
         "(stbl) unknown chunk id: co64\n"},
        {"second sample description entry", [&](auto& atoms) { stsdPayload(atoms)[7] = 2; },
         "only expecting one entry in sample description atom!\n"},
        {"sample entry under 72 bytes",
         [&](auto& atoms) {
             std::string& stsd = stsdPayload(atoms);
             // Keeps the version, flags and count, writes 71 as the entry size, and keeps 67 bytes
             // after it, so the entry really is 71 bytes long.
             stsd = stsd.substr(0, 8) + put32(71) + stsd.substr(12, 71 - 4);
         },
         "strange size for sample description entry (71)\n"},
        {"3 channels", [&](auto& atoms) { stsdPayload(atoms)[8 + 25] = 3; }, "unsupported decoder configuration"},
        {"k limit 40", [&](auto& atoms) { stsdPayload(atoms)[8 + 36 + 12 + 8] = 40; },
         "unsupported decoder configuration"},
        {"stts count 0x20000000",
         [](auto& atoms) { find(atoms, std::string(kStbl) + "/stts")->payload.replace(4, 4, put32(0x20000000)); },
         "too many entries in stts (536870912)\n"},
        {"stsz count 0x20000000",
         [](auto& atoms) { find(atoms, std::string(kStbl) + "/stsz")->payload.replace(8, 4, put32(0x20000000)); },
         "too many entries in stsz (536870912)\n"},
        {"empty media data before the movie",
         [](auto& atoms) {
             // Assumes ftyp comes first and moov second. The result is ftyp, then an empty mdat,
             // then the movie.
             Atom moov = atoms[1];
             atoms.erase(atoms.begin() + 1, atoms.end());
             atoms.push_back(leaf("mdat", ""));
             atoms.push_back(moov);
         },
         "empty mdat before moov\n"},
        {"an AAC sample entry", [&](auto& atoms) { stsdPayload(atoms).replace(12, 4, "mp4a"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Atom> atoms = parseAtoms(file);
        c.rewrite(atoms);
        const auto [opened, complaints] = openWithComplaints(serialize(atoms));
        EXPECT_FALSE(opened);
        EXPECT_NE(std::string::npos, complaints.find(c.complaint)) << complaints;
    }

    // Sizes that would make the reader go backwards or nowhere, at the top
    // and inside a container; a 64-bit size.
    const size_t moov = file.find("moov") - 4;
    const size_t child = file.find("mvhd") - 4;
    const std::pair<size_t, uint32_t> sizes[] = {{moov, 0}, {moov, 4}, {child, 0}, {child, 4}, {child, 7}, {moov, 1}};
    for (const auto& [at, size] : sizes) {
        SCOPED_TRACE(std::to_string(at) + " size " + std::to_string(size));
        std::string damaged = file;
        damaged.replace(at, 4, put32(size));
        const auto [opened, complaints] = openWithComplaints(damaged);
        EXPECT_FALSE(opened);
        if (size == 1) {
            EXPECT_EQ("need 64bit support\n", complaints);
        }
    }

    LogCapture log;
    PcmDecoderAlac missing;
    EXPECT_FALSE(missing.Init(TpnFilePath::FromNative("/nonexistent/a.m4a"), 0, 0));
    EXPECT_TRUE(log.Has("Cannot open /nonexistent/a.m4a"));
    PcmDecoderAlac aac;
    // The default-constructed decoder writes to the standard error stream; capturing it keeps the
    // test output quiet, and the text is thrown away.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(aac.Init(mediaFilePath("aac.m4a"), 0, 0));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.Has("Cannot read Quicktime Movie headers from " + mediaPath("aac.m4a")));
}

TEST(PcmDecoderAlacTest, RewrittenHeadersThatStillOpen) {
    const std::string file = readBytes(mediaPath("alac-mono.m4a"));
    const Pcm source = sourcePcm("alac-mono.pcm", 1, 22050);
    // A counted handler name longer than its atom is cut at the atom's end.
    std::vector<Atom> atoms = parseAtoms(file);
    // Byte 24 follows the fixed handler fields and is taken as the name's count. A count of 200
    // runs past the atom's end.
    find(atoms, "moov/trak/mdia/hdlr")->payload[24] = char(200);
    Decoded longName = decodeBytes(serialize(atoms));
    ASSERT_TRUE(longName.opened);
    EXPECT_TRUE(longName.pcm.samples == source.samples);

    // A uniform sample size keeps no table: no samples at all.
    atoms = parseAtoms(file);
    // A nonzero uniform size in bytes 4 to 7 of stsz.
    find(atoms, std::string(kStbl) + "/stsz")->payload.replace(4, 4, put32(4096));
    const auto [opened, complaints] = openWithComplaints(serialize(atoms));
    EXPECT_TRUE(opened);
    EXPECT_NE(std::string::npos, complaints.find("i was expecting variable samples sizes\n"));
    // The file opens but gives no blocks, and its first WaitForUpdate returns 0.
    Decoded uniform = decodeBytes(serialize(atoms));
    EXPECT_TRUE(uniform.counts.empty());
    EXPECT_EQ(0, uniform.last);
}

TEST(PcmDecoderAlacTest, SamplesThatCannotBeDecoded) {
    const std::string file = readBytes(mediaPath("alac-mono.m4a"));
    const size_t frames = 6;
    LogCapture log;
    // The time-to-sample table covers 4 of the 6 samples.
    std::vector<Atom> atoms = parseAtoms(file);
    // Version and flags, one entry, a count of 4, a duration of 4096: only samples 0 to 3 have
    // durations.
    find(atoms, std::string(kStbl) + "/stts")->payload = std::string(4, '\0') + put32(1) + put32(4) + put32(4096);
    Decoded shortTable = decodeBytes(serialize(atoms));
    EXPECT_EQ(4u, shortTable.counts.size());
    EXPECT_EQ(-1, shortTable.last);
    EXPECT_TRUE(log.Has("Sample 4 does not have a duration"));

    // A sample over 65,536 bytes.
    atoms = parseAtoms(file);
    // Entries start at byte 12, so this is sample 2, set one byte over 65,536. Samples 0 and 1
    // still decode.
    find(atoms, std::string(kStbl) + "/stsz")->payload.replace(12 + 4 * 2, 4, put32(65537));
    Decoded large = decodeBytes(serialize(atoms));
    EXPECT_EQ(2u, large.counts.size());
    EXPECT_EQ(-1, large.last);

    // The last sample cut short by the end of the file; cut at a sample's
    // start, the file simply ends there.
    Decoded cut = decodeBytes(file.substr(0, file.size() - 3));
    EXPECT_EQ(frames - 1, cut.counts.size());
    EXPECT_EQ(-1, cut.last);
    atoms = parseAtoms(file);
    const std::string& sizes = find(atoms, std::string(kStbl) + "/stsz")->payload;
    // Drops exactly the last sample's bytes. This works because in this file the media data comes
    // last.
    Decoded ended = decodeBytes(file.substr(0, file.size() - be32(sizes, 12 + 4 * (frames - 1))));
    EXPECT_EQ(frames - 1, ended.counts.size());
    EXPECT_EQ(0, ended.last);
}

// Bytes from a text of '0' and '1'.
std::string packBits(const std::string& bits) {
    // Bits are packed most significant first, and the tail is padded with zeros: "101" becomes
    // 0xA0.
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] = char(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

// binary(5, 4) gives "0101".
std::string binary(uint32_t value, int bits) {
    std::string text;
    for (int i = bits - 1; i >= 0; --i)
        text += (value >> i) & 1 ? '1' : '0';
    return text;
}

// A mono file of 1000 raw one-sample frames whose sample is the frame's
// index, to see where a start point lands.
std::string indexedFile() {
    std::vector<Atom> atoms = parseAtoms(readBytes(mediaPath("alac-mono.m4a")));
    // Version and flags, a uniform size of 0, then 1000 per-sample sizes appended below.
    std::string stsz = std::string(4, '\0') + put32(0) + put32(1000);
    std::string media;
    for (uint32_t i = 0; i < 1000; ++i) {
        // Mono, its own count of 1, not compressed, then the sample.
        const std::string frame = packBits(binary(0, 19) + "1001" + binary(1, 32) + binary(i, 16));
        media += frame;
        stsz += put32(uint32_t(frame.size()));
    }
    find(atoms, std::string(kStbl) + "/stsz")->payload = stsz;
    // One entry with 1000 samples, each of duration 1.
    find(atoms, std::string(kStbl) + "/stts")->payload = std::string(4, '\0') + put32(1) + put32(1000) + put32(1);
    find(atoms, "mdat")->payload = media;
    return serialize(atoms);
}

TEST(PcmDecoderAlacTest, StartPointsAsFractionsOfTheTrack) {
    const std::string file = indexedFile();
    struct Case {
        int seconds;
        uint32_t fraction;
        int firstSample; // -1: the end at once
    };
    // A firstSample of -1 means no block at all.
    const Case cases[] = {{1, 16383, 499}, {0, 16383, 0}, {1, 0, 0}, {1, 32766, 999}, {1, 0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " " + std::to_string(c.fraction));
        LogCapture log;
        const Decoded decoded = decodeBytes(file, c.seconds, int(c.fraction));
        ASSERT_TRUE(decoded.opened);
        EXPECT_EQ(0, decoded.last);
        if (c.firstSample < 0) {
            EXPECT_TRUE(decoded.counts.empty());
        } else {
            ASSERT_FALSE(decoded.pcm.samples.empty());
            EXPECT_EQ(c.firstSample, decoded.pcm.samples.front());
            // Each frame holds its own index, so starting at sample n leaves 1000 − n values.
            EXPECT_EQ(size_t(1000 - c.firstSample), decoded.pcm.samples.size());
        }
        EXPECT_EQ(0u, log.CountContaining("does not exist"));
    }
}

TEST(PcmDecoderAlacTest, MonoThroughTheGenericTranscoderKeepsItsDuration) {
    TemporaryFolder folder;
    // Recorded as stereo at 44100 Hz: the decoder's own layout wins.
    const Transcoded out = transcodeAll(mediaFilePath("alac-mono.m4a"), FILETYPE_ALAC, false, 64, 2, 44100);
    ASSERT_TRUE(out.opened);
    // The last size is 0, the size that ended the loop in transcodeAll.
    EXPECT_EQ(0, out.sizes.back());
    writeBytes(folder.File("out.mp3"), out.mp3);
    const Pcm decoded = decodeAll(TpnFilePath::FromNative(folder.File("out.mp3")));
    const Pcm source = sourcePcm("alac-mono.pcm", 1, 22050);
    EXPECT_EQ(1, decoded.channels);
    EXPECT_EQ(22050, decoded.rate);
    EXPECT_NEAR(source.Seconds(), decoded.Seconds(), 0.1);
}

} // namespace
