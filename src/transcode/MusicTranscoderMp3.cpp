/*
 * Open sets up a LAME encoder from the MP3 stream's own channels, rate and sample count.
 * GetNextMp3Buffer then pulls decoded frames through mp3GetAudio and encodes them until no samples
 * come back, and then flushes the encoder once. mp3GetAudio drops the samples still owed to _skip
 * and caps the rest by _remaining. It widens the 16-bit samples to 32 bits in _left/_right, which
 * the encoder reads. A decode error reads as zero samples, just as the end does.
 */
#include "transcode/MusicTranscoderMp3.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/TpnLog.h"
#include "transcode/LameSetup.h"

MusicTranscoderMp3::MusicTranscoderMp3(int bitrate, const TpnFilePath& path, XFileType fileType, int startSeconds,
                                       int startFraction, int channels, int sampleRate, bool vbr)
    : MusicTranscoder(bitrate, path, fileType, startSeconds, startFraction, channels, sampleRate, vbr) {
    TPN_ASSERT(_fileType == FILETYPE_MP3);
    std::memset(_left16, 0, sizeof _left16);
    std::memset(_right16, 0, sizeof _right16);
}

MusicTranscoderMp3::~MusicTranscoderMp3() {
    if (_file)
        fclose(_file);
    if (_lame)
        lame_close(_lame);
}

bool MusicTranscoderMp3::Open() {
    if (_fileType != FILETYPE_MP3) {
        TPN_LOG(TPN_ERROR, "FileType %d not supported by this transcoder", static_cast<int>(_fileType));
        return false;
    }
    _lame = createLameHandle(_vbr, _bitrate);
    if (!_lame)
        return false;
    lame_set_num_channels(_lame, 2);
    _file = openFileForReading(_path);
    if (!_file) {
        TPN_LOG(TPN_ERROR, "Error %d opening file <%s>", errno, _path.ToNative().c_str());
        return false;
    }
    if (decode_initfile(_file, _decoder, _info) == -1) {
        TPN_LOG(TPN_ERROR, "Error calling decode_initfile");
        return false;
    }
    if (_info.stereo != 1 && _info.stereo != 2) {
        TPN_LOG(TPN_ERROR, "Unsupported number of channels: %ud", static_cast<unsigned>(_info.stereo));
        return false;
    }
    unsigned long samples = _info.nsamp;
    // The skip applies only from the beginning and only when the source stated a delay. For
    // example, nsamp 100000 with delay 576 and padding 1000 gives 98424 samples to encode, and
    // LAME is told that count.
    if (_startSeconds == 0 && _decoder.encoderDelay >= 0) {
        _skip = _decoder.encoderDelay + kMp3DecoderDelay;
        const int64_t audio = int64_t(_info.nsamp) - _decoder.encoderDelay - _decoder.encoderPadding;
        // Otherwise _remaining stays -1 (no cap) and LAME gets the decoder's count, though the
        // delay is still skipped.
        if (_info.nsamp != 0xFFFFFFFFul && _decoder.encoderPadding >= 0 && audio >= 0) {
            _remaining = audio;
            samples = static_cast<unsigned long>(audio);
        }
    }
    lame_set_num_channels(_lame, _info.stereo);
    lame_set_in_samplerate(_lame, _info.samplerate);
    lame_set_num_samples(_lame, samples);
    if (lame_init_params(_lame) == -1) {
        TPN_LOG(TPN_ERROR, "Parameters Initialization Error");
        return false;
    }
    // A later start seeks by the fraction and skips nothing, since _skip stays 0.
    return _startSeconds == 0 || mp3SeekToStart(_file, _startFraction);
}

void MusicTranscoderMp3::logEncoderError(int result) const {
    if (result == -1)
        TPN_LOG(TPN_ERROR, "mp3 buffer is not big enough...");
    else
        TPN_LOG(TPN_ERROR, "mp3 internal error:  error code=%i", result);
}

const unsigned char* MusicTranscoderMp3::GetNextMp3Buffer(int& size) {
    // Before a successful Open, size is -1; after the end, every call gives 0.
    if (_finished || !_lame || !_file) {
        size = _finished ? 0 : -1;
        return nullptr;
    }
    size = -1;
    for (;;) {
        int samples = mp3GetAudio();
        TPN_ASSERT(samples >= 0);
        if (samples < 0)
            samples = 0;
        int result = lame_encode_buffer_int(_lame, _left, _right, samples, _output, kOutputSize);
        // Samples went in but LAME only buffered them, so another frame is read rather than
        // returning an empty buffer.
        if (result == 0 && samples > 0)
            continue;
        // Zero samples is the end: the flush runs once, and _finished answers later calls.
        if (result == 0) {
            _finished = true;
            result = lame_encode_flush(_lame, _output, kOutputSize);
        }
        if (result < 0) {
            logEncoderError(result);
            _finished = true;
            size = -1;
            return nullptr;
        }
        size = result;
        return result > 0 ? _output : nullptr;
    }
}

int MusicTranscoderMp3::mp3ReadSamples() {
    // On a decode error the frame buffers are zeroed and 0 is returned, which mp3GetAudio treats
    // as the end.
    const int samples = mp3DecodeFromFile(_decoder, _left16, _file, _right16, _info);
    if (samples < 0) {
        std::memset(_left16, 0, sizeof _left16);
        std::memset(_right16, 0, sizeof _right16);
        return 0;
    }
    // A change of channels or rate mid-stream is only warned about; the encoder keeps its
    // settings.
    if (lame_get_num_channels(_lame) != _info.stereo)
        TPN_LOG(TPN_WARNING, "Error: number of channels has changed in MP3 file - not supported");
    if (lame_get_in_samplerate(_lame) != _info.samplerate)
        TPN_LOG(TPN_WARNING, "Error: sample frequency has changed in MP3 file - not supported");
    return samples;
}

int MusicTranscoderMp3::mp3GetAudio() {
    TPN_ASSERT(lame_get_framesize(_lame) <= kMp3MaxFrameSamples);
    if (_remaining == 0)
        return 0;
    int samples = mp3ReadSamples();
    int skipped = std::min(_skip, samples);
    // Frames lying wholly inside the skip are dropped and the next one is read. For example, _skip
    // 1500 with 1152-sample frames drops the first frame and keeps 804 samples of the second.
    while (samples > 0 && skipped == samples) {
        _skip -= skipped;
        samples = mp3ReadSamples();
        skipped = std::min(_skip, samples);
    }
    _skip -= skipped;
    const int channels = lame_get_num_channels(_lame);
    if (channels != 1 && channels != 2) {
        TPN_ASSERT(false);
        return 0;
    }
    samples -= skipped;
    if (_remaining >= 0) {
        samples = static_cast<int>(std::min<int64_t>(samples, _remaining));
        _remaining -= samples;
    }
    for (int i = 0; i < samples; ++i) {
        // The unsigned casts put the 16-bit sample in the top half without shifting a negative
        // value: -1 becomes 0xFFFF0000, which is -65536.
        _left[i] = int(uint32_t(uint16_t(_left16[skipped + i])) << 16);
        _right[i] = channels == 2 ? int(uint32_t(uint16_t(_right16[skipped + i])) << 16) : 0;
    }
    return samples;
}
