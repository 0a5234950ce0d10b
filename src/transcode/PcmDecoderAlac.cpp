/*
 * Init opens the file, and InitFromSource reads the QuickTime headers and configures the ALAC
 * frame decoder from the codec configuration. For a later start it moves the stream past the
 * earlier frames. WaitForUpdate then reads and decodes one sample (codec frame) per call at
 * _currentSample into _pcm, which GetBuffer exposes until the next call. GetSampleDuration
 * remembers its place in the time-to-sample table, so in-order reads step forward from there.
 */
#include "transcode/PcmDecoderAlac.h"

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "library/ByteSource.h"
#include "transcode/QuickTimeReader.h"

PcmDecoderAlac::PcmDecoderAlac(FILE* complaints) : _complaints(complaints) { _decoder.complaints = complaints; }

PcmDecoderAlac::~PcmDecoderAlac() = default;

bool PcmDecoderAlac::Init(const TpnFilePath& path, int startSeconds, int startFraction) {
    const std::string name = path.ToNative();
    std::unique_ptr<FileByteSource> file = name.empty() ? nullptr : FileByteSource::Open(path);
    if (!file) {
        TPN_LOG(TPN_ERROR, "Cannot open %s", name.c_str());
        return false;
    }
    return InitFromSource(std::move(file), name, startSeconds, startFraction);
}

bool PcmDecoderAlac::InitFromSource(std::unique_ptr<ByteSource> source, const std::string& name, int startSeconds,
                                    int startFraction) {
    // A second Init on the same decoder is refused.
    if (_stream)
        return false;
    _source = std::move(source);
    _stream = std::make_unique<AlacStream>(*_source, _complaints);
    if (!readQuickTimeMovie(_movie, *_stream)) {
        TPN_LOG(TPN_ERROR, "Cannot read Quicktime Movie headers from %s", name.c_str());
        return false;
    }
    // The end of the media data is the stream position after the headers plus the media data's
    // length.
    _mediaDataEnd = _stream->Position() + _movie.mediaDataLength;
    _decoder.channels = _movie.channels;
    _decoder.outputCapacity = kCapacity;
    if (!alacSetDecoderInfo(_movie.codecConfiguration.data(), _movie.codecConfiguration.size(), _decoder)) {
        TPN_LOG(TPN_ERROR, "Unsupported Apple Lossless configuration in %s", name.c_str());
        return false;
    }
    // The sample description keeps only the rate's 16 integer bits.
    _sampleRate = static_cast<int>(_decoder.sampleRate != 0 ? _decoder.sampleRate : _movie.sampleRate);
    // startSeconds only decides whether to skip; where to start comes from startFraction.
    if (startSeconds != 0)
        skipToStart(static_cast<uint32_t>(startFraction));
    _frame.resize(kFrameInputSize);
    // Zeroed: nothing of an earlier file or frame can reach a listener.
    _pcm.reset(new (std::nothrow) int16_t[kCapacity / 2]());
    // A failed allocation makes Init false, and WaitForUpdate answers -1.
    return _pcm != nullptr;
}

void PcmDecoderAlac::skipToStart(uint32_t startFraction) {
    // Requests can carry fractions beyond the end: they mean the end.
    const uint32_t fraction = std::min(startFraction, kMaxStartFraction);
    const uint32_t samples = static_cast<uint32_t>(_movie.sampleSizes.size());
    // For example, fraction 16383 of 32767 over 1000 samples gives target 499, so the sizes of
    // samples 0 to 498 are summed and skipped.
    const auto target = static_cast<uint32_t>(double(fraction) / double(kMaxStartFraction) * samples);
    uint64_t skip = 0;
    uint32_t index = 0;
    for (; index < target; ++index) {
        uint32_t duration = 0;
        uint32_t size = 0;
        // Where the table stops covering, only the sizes counted so far are skipped.
        if (!GetSampleDuration(index, duration, size))
            break;
        skip += size;
    }
    _stream->skipBytes(skip);
    _currentSample = index;
}

bool PcmDecoderAlac::GetSampleDuration(uint32_t index, uint32_t& duration, uint32_t& size) {
    if (index >= _movie.sampleSizes.size()) {
        TPN_LOG(TPN_DEBUG, "Sample %i does not exist (assume end of stream)", static_cast<int>(index));
        return false;
    }
    const std::vector<TimeToSampleEntry>& table = _movie.timeToSample;
    if (table.empty()) {
        TPN_LOG(TPN_ERROR, "No time to samples");
        return false;
    }
    // A lookup behind the cached entry restarts from the first entry. For example, with entries of
    // 10 and 5 samples, index 12 moves to entry 1 with first sample 10.
    if (index < _durationEntryFirst) {
        _durationEntry = 0;
        _durationEntryFirst = 0;
    }
    while (_durationEntry < table.size() && index >= _durationEntryFirst + table[_durationEntry].sampleCount) {
        _durationEntryFirst += table[_durationEntry].sampleCount;
        ++_durationEntry;
    }
    if (_durationEntry == table.size()) {
        TPN_LOG(TPN_ERROR, "Sample %i does not have a duration", static_cast<int>(index));
        return false;
    }
    duration = table[_durationEntry].sampleDuration;
    size = _movie.sampleSizes[index];
    return true;
}

int PcmDecoderAlac::WaitForUpdate() {
    if (_finished)
        return 0;
    if (!_pcm)
        return -1;
    // Past the last sample the decoder is finished, and later calls answer 0.
    if (_currentSample >= _movie.sampleSizes.size()) {
        _finished = true;
        return 0;
    }
    const uint32_t index = _currentSample++;
    uint32_t duration = 0;
    uint32_t size = 0;
    if (!GetSampleDuration(index, duration, size) || size > kFrameInputSize || size > kCapacity)
        return -1;
    // A sample beyond the media data would decode the atoms after it.
    if (_stream->Position() + size > _mediaDataEnd)
        return -1;
    const size_t got = _stream->readBytes(_frame.data(), size);
    // Nothing read at all is taken as the end rather than an error.
    if (size > 0 && got == 0) {
        _finished = true;
        return 0;
    }
    // A sample cut short by the end of the file cannot be decoded.
    if (got < size)
        return -1;
    // The capacity goes in as the room for output. A failed decode resets the count to 0, so
    // GetBuffer gives an empty block.
    _pcmByteCount = kCapacity;
    if (alacDecodeFrame(_frame.data(), size, _pcmByteCount, _decoder, _pcm.get()) != 0) {
        _pcmByteCount = 0;
        return -1;
    }
    return 1;
}

const int16_t* PcmDecoderAlac::GetBuffer(int& count) const {
    // The byte count is halved into 16-bit values.
    count = static_cast<int>(_pcmByteCount / 2);
    return _pcm.get();
}
