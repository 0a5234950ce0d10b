/*
 * Drives a PcmDecoder into a LameEncoder. Open makes the decoder for the file type, starts it at
 * the requested point and fits the encoder to the layout the decoder delivers. Each
 * GetNextMp3Buffer encodes the decoder's buffer in bounded slices until one gives bytes, fetches
 * more when the buffer is spent, and at the end flushes the encoder once.
 */
#include "transcode/MusicTranscoderGeneric.h"

#include <algorithm>

#include "foundation/TpnLog.h"

namespace {

// Relies on the order of XFileType: every type from M4P through ALAC counts.
bool isTranscodable(XFileType type) { return type >= FILETYPE_M4P && type <= FILETYPE_ALAC; }

} // namespace

MusicTranscoderGeneric::MusicTranscoderGeneric(int bitrate, const TpnFilePath& path, XFileType fileType,
                                               int startSeconds, int startFraction, int channels, int sampleRate,
                                               bool vbr)
    : MusicTranscoder(bitrate, path, fileType, startSeconds, startFraction, channels, sampleRate, vbr),
      _encoder(channels, sampleRate, vbr, bitrate) {
    TPN_ASSERT(_fileType == FILETYPE_MP3 || _fileType == FILETYPE_WMA || _fileType == FILETYPE_M4A ||
               _fileType == FILETYPE_ALAC || _fileType == FILETYPE_M4P || _fileType == FILETYPE_M4V);
}

bool MusicTranscoderGeneric::Open() {
    if (!isTranscodable(_fileType)) {
        TPN_LOG(TPN_ERROR, "FileType %d not supported by this transcoder", static_cast<int>(_fileType));
        return false;
    }
    _decoder = PcmDecoder::Create(_fileType);
    if (!_decoder || !_decoder->Init(_path, _startSeconds, _startFraction)) {
        TPN_LOG(TPN_ERROR, "Could not initialize the PCM Stream for file %s", _path.ToNative().c_str());
        return false;
    }
    // What the decoder delivers, not what the library recorded: a recorded
    // layout that differs would play at the wrong speed.
    _encoder.SetInputFormat(_decoder->Channels(), _decoder->SampleRate());
    if (!_encoder.Initialize()) {
        TPN_LOG(TPN_ERROR, "Could not initialize Stream Encoder");
        return false;
    }
    return true;
}

const unsigned char* MusicTranscoderGeneric::GetNextMp3Buffer(int& size) {
    if (_finished || !_decoder) {
        // After the end every call gives size 0; with no decoder the answer is -1.
        size = _finished ? 0 : -1;
        return nullptr;
    }
    size = -1;
    _output.reset();
    int result = 1;
    for (;;) {
        if (_pcmDone < _pcmCount) {
            // A slice holds at most 16384 samples per channel, so a stereo buffer of 40000 samples
            // goes out as 32768 and then 7232.
            const int slice = std::min(_pcmCount - _pcmDone, LameEncoder::kMaxSamplesPerChannel * _encoder.Channels());
            _output = _encoder.Encode(_pcm + _pcmDone, slice, size);
            _pcmDone += slice;
            // LAME may keep a slice and give 0 bytes; the loop then goes on to the next slice or
            // buffer instead of answering with nothing.
            if (size != 0)
                return _output.get();
            _output.reset();
            continue;
        }
        result = _decoder->WaitForUpdate();
        // 0 ends the stream normally and a negative result is a failure; either way no further
        // buffer is taken.
        if (result <= 0)
            break;
        _pcm = _decoder->GetBuffer(_pcmCount);
        _pcmDone = 0;
    }
    _finished = true;
    if (result < 0) {
        TPN_LOG(TPN_ERROR, "Stream conversion failed for file %s", _path.ToNative().c_str());
        size = -1;
        return nullptr;
    }
    // Only a normal end flushes; an empty flush answers nullptr with size 0.
    _output = _encoder.Flush(size);
    return size > 0 ? _output.get() : nullptr;
}
