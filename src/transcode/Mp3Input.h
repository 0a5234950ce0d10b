// Reading an MP3 file piece by piece through LAME's MPEG decoder.
//
// All state lives in the caller's Mp3Decoder and mp3data_struct, so several
// files are read at once on different threads. The file is any standard I/O
// stream (a file on disk, or bytes in memory for the fuzzer); it is read in
// 1024-byte pieces and decoded one frame at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include <lame/lame.h>

// Most samples per channel in one MPEG audio frame.
inline constexpr int kMp3MaxFrameSamples = 1152;
// Samples by which LAME's decoder delays its output.
inline constexpr int kMp3DecoderDelay = 529;

// One LAME decoder handle, ended exactly once: before every new start and
// at destruction, whichever comes first after each start.
class Mp3Decoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder() { End(); }
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Ends the current handle and makes a new one; false when none can be made.
    [[nodiscard]] bool Restart();
    void End();
    hip_t Handle() const { return _handle; }

    // The encoder's delay and padding in samples as the stream's LAME tag
    // states them; -1 while no tag has been seen.
    int encoderDelay = -1;
    int encoderPadding = -1;

private:
    hip_t _handle = nullptr;
};

// Finds the first frame: skips an ID3v2 tag and an "AiD" album-id header,
// then bytes until a Layer III header, and decodes until the stream's header
// is parsed; a false sync (bitrate 0 without free format) starts the search
// again from there. When the total frame count is unknown, nsamp becomes
// 0xFFFFFFFF. 0, or -1 when the file ends first or the decoder fails.
[[nodiscard]] int decode_initfile(FILE* file, Mp3Decoder& decoder, mp3data_struct& info);

// Whether four bytes are an MPEG Layer III frame header this reader accepts.
bool isMp3FrameHeader(const unsigned char* bytes);

// Feeds length bytes to the decoder: samples per channel decoded now (into
// left and right, kMp3MaxFrameSamples each), 0 when more input is needed,
// -1 on error. Fills info from the frame header and the decoder's delay and
// padding from a LAME tag.
int mp3DecodeBuffer(int16_t* left, int16_t* right, Mp3Decoder& decoder, unsigned char* bytes, size_t length,
                    mp3data_struct& info);

// The samples per channel of the next frame, or -1 at the end of the file or
// on error (then the decoder is ended).
int mp3DecodeFromFile(Mp3Decoder& decoder, int16_t* left, FILE* file, int16_t* right, mp3data_struct& info);

// Where the search for the first frame of a start point begins: the file's
// length x fraction / 32767, cut to a whole byte.
uint64_t mp3StartOffset(uint64_t length, int fraction);

// Moves to mp3StartOffset and on to the first frame header there; decoding
// goes on after its four bytes. False when the file ends first.
[[nodiscard]] bool mp3SeekToStart(FILE* file, int fraction);
