// Media types: the major type, the subtype and the wave format fields of an
// audio stream, and the conversion to and from a wave format record.
#pragma once

#include <cstdint>

#include "platform/media/MediaCore.h"

enum class MfMajorType { Audio, Video, Other };
enum class MfSubtype { Pcm, Float, Compressed };

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

class IMFMediaType : public MfCounted<IUnknown> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override;

    MfMajorType majorType = MfMajorType::Audio;
    MfSubtype subtype = MfSubtype::Pcm;
    uint32_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t bitsPerSample = 0;
    uint32_t blockAlignment = 0;
    uint32_t averageBytesPerSecond = 0;
    uint32_t extraBytes = 0;
};

[[nodiscard]] HRESULT MFCreateMediaType(IMFMediaType** type);
// Fails with MF_E_INVALIDMEDIATYPE for a type that is not audio.
[[nodiscard]] HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX* format);
[[nodiscard]] HRESULT MFInitMediaTypeFromWaveFormatEx(IMFMediaType* type, const WAVEFORMATEX& format);
