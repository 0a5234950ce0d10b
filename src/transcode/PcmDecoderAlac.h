// The PCM decoder of Apple Lossless files (type 7): the QuickTime reader
// finds the sample tables and the media data, then one codec frame is read
// and decoded per update.
//
// Samples are read in order from the start of the media data (or from the
// start point's sample); the whole file is never held in memory. Reports
// the file's own channel count and the rate of its codec configuration.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "transcode/AlacFrameDecoder.h"
#include "transcode/AlacStream.h"
#include "transcode/PcmDecoder.h"
#include "transcode/QuickTimeMovieInfo.h"

class ByteSource;

class PcmDecoderAlac : public PcmDecoder {
public:
    // Bytes of PCM one update can hold.
    static constexpr uint32_t kCapacity = 0x3E000;
    // The largest codec frame read.
    static constexpr uint32_t kFrameInputSize = 65536;
    // Units of the start fraction: 32767 is the end of the track.
    static constexpr uint32_t kMaxStartFraction = 32767;

    // Complaints of the reader and the frame decoder go to `complaints`.
    explicit PcmDecoderAlac(FILE* complaints = stderr);
    ~PcmDecoderAlac() override;
    PcmDecoderAlac(const PcmDecoderAlac&) = delete;
    PcmDecoderAlac& operator=(const PcmDecoderAlac&) = delete;

    [[nodiscard]] bool Init(const TpnFilePath& path, int startSeconds, int startFraction) override;
    // Init over bytes already open; `name` is the file's name for the log.
    [[nodiscard]] bool InitFromSource(std::unique_ptr<ByteSource> source, const std::string& name,
                                      int startSeconds, int startFraction);
    [[nodiscard]] int WaitForUpdate() override;
    const int16_t* GetBuffer(int& count) const override;
    int Channels() const override { return _decoder.channels; }
    int SampleRate() const override { return _sampleRate; }

    // Duration and byte size of a sample (codec frame): false when there
    // is no such sample or the time-to-sample table does not cover it.
    [[nodiscard]] bool GetSampleDuration(uint32_t index, uint32_t& duration, uint32_t& size);

private:
    void skipToStart(uint32_t startFraction);

    FILE* _complaints;
    bool _finished = false;
    std::unique_ptr<int16_t[]> _pcm;
    uint32_t _pcmByteCount = 0;
    std::unique_ptr<ByteSource> _source;
    std::unique_ptr<AlacStream> _stream;
    AlacDecoder _decoder;
    QuickTimeMovieInfo _movie;
    uint32_t _currentSample = 0;
    int _sampleRate = 0;
    uint64_t _mediaDataEnd = 0;
    std::vector<uint8_t> _frame;
    // Time-to-sample entry of the last lookup and its first sample, so
    // that reading in order does not walk the table from its start.
    size_t _durationEntry = 0;
    uint64_t _durationEntryFirst = 0;
};
