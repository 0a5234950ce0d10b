// The PCM decoder of every type but ALAC: the demuxers and decoders of
// libavformat and libavcodec, converted by libswresample to 16-bit
// interleaved samples at the source's rate in 1 or 2 channels.
//
// Everything runs on the caller's thread (the codec's own threads are off).
// A start in seconds is exact, counted in the samples a decoding from the
// beginning gives (the priming samples a stream declares are never among
// them): the demuxer seeks a little before it so the decoder has settled,
// and the samples before the start are dropped. Streams whose time stamps
// are coarser than a sample are decoded from the beginning instead.
// Protected files are refused before any decoding.
#pragma once

#include <optional>
#include <vector>

#include "transcode/PcmDecoder.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

class PcmDecoderAv : public PcmDecoder {
public:
    PcmDecoderAv() = default;
    ~PcmDecoderAv() override;
    PcmDecoderAv(const PcmDecoderAv&) = delete;
    PcmDecoderAv& operator=(const PcmDecoderAv&) = delete;

    [[nodiscard]] bool Init(const TpnFilePath& path, int startSeconds, int startFraction) override;
    [[nodiscard]] int WaitForUpdate() override;
    const int16_t* GetBuffer(int& count) const override;
    int Channels() const override { return _channels; }
    int SampleRate() const override { return _sampleRate; }
    // After a successful Init: whether each of the file's streams, in
    // order, holds audio.
    std::vector<bool> AudioStreams() const;

private:
    [[nodiscard]] bool openCodec();
    void seekTo(int startSeconds);
    // Decodes the next frame into _pending: 1, 0 at the end, -1 on error.
    int decodeFrame();
    [[nodiscard]] bool convertFrame();
    [[nodiscard]] bool configureResampler();

    AVFormatContext* _format = nullptr;
    AVCodecContext* _codec = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
    SwrContext* _resampler = nullptr;
    int _streamIndex = -1;
    int _channels = 0;
    int _sampleRate = 0;
    // The frame layout the resampler was made for.
    int _inputFormat = -1;
    int _inputRate = 0;
    int _inputChannels = 0;
    uint64_t _inputMask = 0;

    // Sample positions from the stream's start: the first one delivered and
    // the one after the last frame decoded.
    int64_t _startSample = 0;
    int64_t _position = 0;
    // Set by a seek: the next frame is placed by its time stamp.
    bool _placeByTimestamp = false;
    bool _inputEnded = false;

    std::vector<int16_t> _buffer; // the last block
    std::vector<int16_t> _pending; // converted samples not yet in a block
    size_t _pendingDone = 0;
    std::optional<int> _finalResult; // 0 or -1 once decoding has stopped
};
