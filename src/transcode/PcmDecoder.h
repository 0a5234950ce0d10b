// A source file read as 16-bit PCM, one block at a time, on the caller's
// thread.
//
// Init once, then WaitForUpdate and GetBuffer in turn until WaitForUpdate
// answers 0 (the end, on every later call too) or -1 (an error). After a
// successful Init, Channels() and SampleRate() tell the layout of every
// block: 1 or 2 channels (more are mixed down to 2) at the source's rate.
#pragma once

#include <cstdint>
#include <memory>

#include "XmlEnums.h"

class TpnFilePath;

class PcmDecoder {
public:
    // Largest block: 16384 samples per channel, the most the encoder takes
    // in one call.
    static constexpr int kMaxSamplesPerChannel = 16384;

    // The decoder for a file type: our own for ALAC (type 7), the decoder
    // library bound at start-up for MP3 (type 5), libav's for the others.
    static std::unique_ptr<PcmDecoder> Create(XFileType fileType);

    virtual ~PcmDecoder() = default;
    // startSeconds: where the first block starts (0: the beginning);
    // startFraction (in 1/32767 of the file) is not used by the decoders
    // that seek by time.
    [[nodiscard]] virtual bool Init(const TpnFilePath& path, int startSeconds, int startFraction) = 0;
    // 1 a new block is ready; 0 the end; -1 an error.
    [[nodiscard]] virtual int WaitForUpdate() = 0;
    // The last block, count = number of 16-bit values (interleaved for two
    // channels). Owned by the decoder, valid until the next update.
    virtual const int16_t* GetBuffer(int& count) const = 0;
    virtual int Channels() const = 0;
    virtual int SampleRate() const = 0;
};
