// The PCM decoder that hands a file to the decoder library (libMfAudioDecoder)
// through its five exported functions, bound once at the peer's start-up.
//
// The library delivers 16-bit interleaved PCM at the source's rate in 1 or 2
// channels, as libav's decoder reads the file; it does not report that
// layout, so Init reads it from the file's audio stream.
#pragma once

#include "mfdecoder/MfAudioDecoder.h"
#include "transcode/PcmDecoder.h"

class PcmDecoderMediaFoundationDll : public PcmDecoder {
public:
    // Bytes of PCM the library may place in one block.
    static constexpr int kBufferBytes = 0x3E000;

    // Loads the library beside the running program and binds its five
    // functions; true when all five were found. Tried once per process: a
    // later call gives the first call's answer, so a second caller cannot
    // take a working decoder away from the first.
    [[nodiscard]] static bool BindLibrary();

    PcmDecoderMediaFoundationDll();
    ~PcmDecoderMediaFoundationDll() override;
    PcmDecoderMediaFoundationDll(const PcmDecoderMediaFoundationDll&) = delete;
    PcmDecoderMediaFoundationDll& operator=(const PcmDecoderMediaFoundationDll&) = delete;

    [[nodiscard]] bool Init(const TpnFilePath& path, int startSeconds, int startFraction) override;
    [[nodiscard]] int WaitForUpdate() override;
    const int16_t* GetBuffer(int& count) const override;
    int Channels() const override { return _channels; }
    int SampleRate() const override { return _sampleRate; }

private:
    PcmDecoderHandle _handle = nullptr;
    int _channels = 0;
    int _sampleRate = 0;
};
