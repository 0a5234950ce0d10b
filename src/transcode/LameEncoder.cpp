/*
 * Wraps one LAME handle that is made on first use: the constructor and SetInputFormat only record
 * the layout, and Initialize makes and configures the handle once. Encode sizes a fresh buffer for
 * each call and hands interleaved or single-channel PCM to LAME, and Flush drains what LAME still
 * holds; the handle is closed at destruction.
 */
#include "transcode/LameEncoder.h"

#include "foundation/TpnLog.h"
#include "transcode/LameSetup.h"

LameEncoder::LameEncoder(int channels, int sampleRate, bool vbr, int bitrate)
    : _numChannels(channels), _sampleRate(sampleRate), _vbr(vbr), _bitrate(bitrate) {
    TPN_ASSERT(_numChannels && _sampleRate);
    if (_numChannels == 0)
        _numChannels = 2;
    if (_sampleRate == 0)
        _sampleRate = 44100;
}

LameEncoder::~LameEncoder() {
    if (_handle)
        lame_close(_handle);
}

void LameEncoder::SetInputFormat(int channels, int sampleRate) {
    if (_handle)
        return;
    _numChannels = channels;
    _sampleRate = sampleRate;
}

bool LameEncoder::Initialize() {
    if (_handle)
        return true;
    _handle = createLameHandle(_vbr, _bitrate);
    if (!_handle)
        return false;
    // Any other channel count leaves LAME's own channel setting in place.
    if (_numChannels == 1 || _numChannels == 2)
        lame_set_num_channels(_handle, _numChannels);
    lame_set_in_samplerate(_handle, _sampleRate);
    lame_set_mode(_handle, _numChannels == 2 ? JOINT_STEREO : MONO);
    if (lame_init_params(_handle) == -1) {
        TPN_LOG(TPN_ERROR, "Parameters Initialization Error");
        // Closing and clearing the handle lets a later call try again from the start.
        lame_close(_handle);
        _handle = nullptr;
        return false;
    }
    return true;
}

size_t LameEncoder::OutputCapacity(int samplesPerChannel) {
    // For 1152 samples per channel: 1.3 x 1152 + 7200 = 8697.6, cut to 8697 bytes.
    return static_cast<size_t>(1.3f * static_cast<float>(samplesPerChannel) + 7200.0f);
}

std::unique_ptr<unsigned char[]> LameEncoder::Encode(const int16_t* pcm, int count, int& size) {
    if (!Initialize())
        return nullptr;
    // count is the total number of samples, so two channels halve it to samples per channel.
    const int n = _numChannels == 2 ? count / 2 : count;
    const size_t capacity = OutputCapacity(n);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity]);
    // With one channel the same buffer is given as both left and right input.
    const int used = _numChannels == 2
                         ? lame_encode_buffer_interleaved(_handle, const_cast<short*>(pcm), n, buffer.get(),
                                                          static_cast<int>(capacity))
                         : lame_encode_buffer(_handle, pcm, pcm, n, buffer.get(), static_cast<int>(capacity));
    if (used < 0) {
        TPN_LOG(TPN_ERROR, "bufferUsedBytes < 0");
        size = 0;
        return nullptr;
    }
    size = used;
    return buffer;
}

std::unique_ptr<unsigned char[]> LameEncoder::Flush(int& size) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kFlushBufferSize]);
    // Without a handle nothing was encoded, so the empty buffer comes back with size 0.
    size = _handle ? lame_encode_flush(_handle, buffer.get(), kFlushBufferSize) : 0;
    return buffer;
}
