/*
 * Creates media type objects and copies the audio wave-format fields between a media type and a
 * WAVEFORMATEX record in either direction. The format tag is mapped to a subtype on the way in and
 * back to a tag on the way out.
 */
#include "platform/media/MediaType.h"

HRESULT IMFMediaType::QueryInterface(MfIid iid, void** object) {
    return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
    if (!type)
        return E_POINTER;
    *type = new IMFMediaType();
    return S_OK;
}

HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX* format) {
    if (!type || !format)
        return E_POINTER;
    // Only audio types convert. The numeric fields below are copied as they stand, with channels,
    // block alignment, bits and extra bytes cut to 16 bits.
    if (type->majorType != MfMajorType::Audio)
        return MF_E_INVALIDMEDIATYPE;
    switch (type->subtype) {
    case MfSubtype::Pcm: format->wFormatTag = WAVE_FORMAT_PCM; break;
    case MfSubtype::Float: format->wFormatTag = WAVE_FORMAT_IEEE_FLOAT; break;
    // Compressed has no tag of its own, so it comes back as 0.
    case MfSubtype::Compressed: format->wFormatTag = 0; break;
    }
    format->nChannels = static_cast<uint16_t>(type->channels);
    format->nSamplesPerSec = type->samplesPerSecond;
    format->nAvgBytesPerSec = type->averageBytesPerSecond;
    format->nBlockAlign = static_cast<uint16_t>(type->blockAlignment);
    format->wBitsPerSample = static_cast<uint16_t>(type->bitsPerSample);
    format->cbSize = static_cast<uint16_t>(type->extraBytes);
    return S_OK;
}

HRESULT MFInitMediaTypeFromWaveFormatEx(IMFMediaType* type, const WAVEFORMATEX& format) {
    if (!type)
        return E_POINTER;
    type->majorType = MfMajorType::Audio;
    // Tags other than PCM and IEEE float become Compressed. A record with tag 2 therefore comes
    // back through a media type as tag 0.
    type->subtype = format.wFormatTag == WAVE_FORMAT_PCM          ? MfSubtype::Pcm
                    : format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? MfSubtype::Float
                                                                  : MfSubtype::Compressed;
    type->channels = format.nChannels;
    type->samplesPerSecond = format.nSamplesPerSec;
    type->averageBytesPerSecond = format.nAvgBytesPerSec;
    type->blockAlignment = format.nBlockAlign;
    type->bitsPerSample = format.wBitsPerSample;
    type->extraBytes = format.cbSize;
    return S_OK;
}
