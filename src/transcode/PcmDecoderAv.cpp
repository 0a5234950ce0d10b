#include "transcode/PcmDecoderAv.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "transcode/ProtectedMedia.h"

namespace {

// Time decoded before a start point and dropped, so that the decoder's
// overlap and bit reservoir are filled again at the start.
constexpr int64_t kPrerollMilliseconds = 1000;

// The libraries' own lines go to the log at debug level; our callers log
// what a failure means for the transfer.
void libavLogHook(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    TPN_LOG(TPN_DEBUG, "libav: %s", line);
}

void routeLibavLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(libavLogHook); });
}

// The frame's channel layout in native order (the default order of its
// channel count when the decoder leaves it unspecified).
AVChannelLayout nativeLayout(const AVChannelLayout& layout) {
    AVChannelLayout native{};
    if (layout.order == AV_CHANNEL_ORDER_NATIVE)
        native = layout;
    else
        av_channel_layout_default(&native, layout.nb_channels);
    return native;
}

} // namespace

PcmDecoderAv::~PcmDecoderAv() {
    swr_free(&_resampler);
    av_frame_free(&_frame);
    av_packet_free(&_packet);
    avcodec_free_context(&_codec);
    avformat_close_input(&_format);
}

bool PcmDecoderAv::Init(const TpnFilePath& path, int startSeconds, int) {
    routeLibavLog();
    const std::string name = path.ToNative();
    if (name.empty() || _format)
        return false;
    if (isProtectedMediaFile(path)) {
        TPN_LOG(TPN_ERROR, "Protected audio file cannot be decoded: %s", name.c_str());
        return false;
    }
    // Opened as a file whatever the name holds (':', '?', '#'): no other
    // protocol may read it.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&_format, ("file:" + name).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(_format, nullptr) < 0 || !openCodec()) {
        TPN_LOG(TPN_ERROR, "Audio type unrecognized, file %s", name.c_str());
        return false;
    }
    _packet = av_packet_alloc();
    _frame = av_frame_alloc();
    if (!_packet || !_frame)
        return false;
    TPN_LOG(TPN_INFO, "File succesfuly rendered: %s", name.c_str());
    if (startSeconds > 0)
        seekTo(startSeconds);
    return true;
}

std::vector<bool> PcmDecoderAv::AudioStreams() const {
    std::vector<bool> audio;
    for (unsigned i = 0; _format && i < _format->nb_streams; ++i)
        audio.push_back(_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO);
    return audio;
}

bool PcmDecoderAv::openCodec() {
    const AVCodec* decoder = nullptr;
    _streamIndex = av_find_best_stream(_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (_streamIndex < 0 || !decoder)
        return false;
    for (unsigned i = 0; i < _format->nb_streams; ++i)
        if (static_cast<int>(i) != _streamIndex)
            _format->streams[i]->discard = AVDISCARD_ALL;
    _codec = avcodec_alloc_context3(decoder);
    if (!_codec || avcodec_parameters_to_context(_codec, _format->streams[_streamIndex]->codecpar) < 0)
        return false;
    _codec->thread_count = 1;
    // With the packets' time base the decoder moves a frame's time stamp past
    // the priming samples it drops (the encoder delay a stream declares).
    _codec->pkt_timebase = _format->streams[_streamIndex]->time_base;
    if (avcodec_open2(_codec, decoder, nullptr) < 0)
        return false;
    const int channels = _codec->ch_layout.nb_channels;
    _sampleRate = _codec->sample_rate;
    if (channels < 1 || _sampleRate <= 0)
        return false;
    _channels = channels == 1 ? 1 : 2;
    return true;
}

void PcmDecoderAv::seekTo(int startSeconds) {
    const AVStream* stream = _format->streams[_streamIndex];
    _startSample = static_cast<int64_t>(startSeconds) * _sampleRate;
    // Time stamps coarser than a sample (ASF's milliseconds) cannot place
    // the frames found after a seek: decoding runs from the beginning and
    // the samples are counted.
    if (av_cmp_q(stream->time_base, AVRational{1, _sampleRate}) > 0)
        return;
    const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t preroll = std::max<int64_t>(0, startSeconds * int64_t(1000) - kPrerollMilliseconds);
    const int64_t timestamp = origin + av_rescale_q(preroll, AVRational{1, 1000}, stream->time_base);
    // When the demuxer cannot seek, decoding runs from the beginning and
    // everything before the start is dropped.
    if (av_seek_frame(_format, _streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(_codec);
        _position = av_rescale_q(preroll, AVRational{1, 1000}, AVRational{1, _sampleRate});
        _placeByTimestamp = true;
    }
}

int PcmDecoderAv::WaitForUpdate() {
    const size_t capacity = static_cast<size_t>(kMaxSamplesPerChannel) * _channels;
    _buffer.clear();
    if (!_codec)
        return -1;
    while (_buffer.size() < capacity) {
        if (_pendingDone < _pending.size()) {
            const size_t count = std::min(capacity - _buffer.size(), _pending.size() - _pendingDone);
            _buffer.insert(_buffer.end(), _pending.begin() + static_cast<ptrdiff_t>(_pendingDone),
                           _pending.begin() + static_cast<ptrdiff_t>(_pendingDone + count));
            _pendingDone += count;
            continue;
        }
        if (_finalResult)
            break;
        const int result = decodeFrame();
        if (result <= 0)
            _finalResult = result;
    }
    return _buffer.empty() ? _finalResult.value_or(0) : 1;
}

const int16_t* PcmDecoderAv::GetBuffer(int& count) const {
    count = static_cast<int>(_buffer.size());
    return _buffer.data();
}

int PcmDecoderAv::decodeFrame() {
    for (;;) {
        const int received = avcodec_receive_frame(_codec, _frame);
        if (received == 0) {
            const bool converted = convertFrame();
            av_frame_unref(_frame);
            if (!converted)
                return -1;
            if (_pendingDone < _pending.size())
                return 1;
            continue;
        }
        if (received == AVERROR_EOF)
            return 0;
        if (received != AVERROR(EAGAIN))
            return -1;
        if (_inputEnded)
            return 0;
        // A read error, or a packet cut short by the end of the file, is the
        // end of what the file holds (a cut download): the decoder gives out
        // what it has, then the end. A packet the demuxer marks incomplete
        // elsewhere is passed over.
        const int read = av_read_frame(_format, _packet);
        const bool incomplete = read >= 0 && (_packet->flags & AV_PKT_FLAG_CORRUPT);
        if (incomplete && !avio_feof(_format->pb)) {
            av_packet_unref(_packet);
            continue;
        }
        if (read < 0 || incomplete) {
            av_packet_unref(_packet);
            _inputEnded = true;
            if (avcodec_send_packet(_codec, nullptr) < 0)
                return 0;
            continue;
        }
        const int sent = _packet->stream_index == _streamIndex ? avcodec_send_packet(_codec, _packet) : 0;
        av_packet_unref(_packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return -1;
    }
}

bool PcmDecoderAv::configureResampler() {
    AVChannelLayout input = nativeLayout(_frame->ch_layout);
    if (_resampler && _frame->format == _inputFormat && _frame->sample_rate == _inputRate &&
        input.nb_channels == _inputChannels && input.u.mask == _inputMask)
        return true;
    swr_free(&_resampler);
    AVChannelLayout output{};
    av_channel_layout_default(&output, _channels);
    if (swr_alloc_set_opts2(&_resampler, &output, AV_SAMPLE_FMT_S16, _sampleRate, &input,
                            static_cast<AVSampleFormat>(_frame->format), _frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(_resampler) < 0)
        return false;
    _inputFormat = _frame->format;
    _inputRate = _frame->sample_rate;
    _inputChannels = input.nb_channels;
    _inputMask = input.u.mask;
    return true;
}

bool PcmDecoderAv::convertFrame() {
    if (_frame->nb_samples <= 0 || _frame->sample_rate <= 0)
        return true;
    if (!configureResampler())
        return false;
    // Positions count the samples decoded, as a decoding from the beginning
    // gives them; only the first frame after a seek is placed by its time
    // stamp (from the stream's start, which lies after its priming samples).
    const int64_t timestamp = _frame->best_effort_timestamp;
    int64_t first = _position;
    if (_placeByTimestamp && timestamp != AV_NOPTS_VALUE) {
        const AVStream* stream = _format->streams[_streamIndex];
        const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        first = av_rescale_q(timestamp - origin, stream->time_base, AVRational{1, _sampleRate});
        _placeByTimestamp = false;
    }
    _position = first + _frame->nb_samples;

    if (_pendingDone == _pending.size()) {
        _pending.clear();
        _pendingDone = 0;
    }
    const int room = swr_get_out_samples(_resampler, _frame->nb_samples);
    if (room < 0)
        return false;
    const size_t before = _pending.size();
    _pending.resize(before + static_cast<size_t>(room) * _channels);
    uint8_t* target = reinterpret_cast<uint8_t*>(_pending.data() + before);
    const int converted = swr_convert(_resampler, &target, room, const_cast<const uint8_t**>(_frame->extended_data),
                                      _frame->nb_samples);
    if (converted < 0) {
        _pending.resize(before);
        return false;
    }
    // Samples ahead of the start point are dropped, frame by frame.
    const int64_t drop = std::clamp<int64_t>(_startSample - first, 0, converted);
    _pending.resize(before + static_cast<size_t>(converted) * _channels);
    _pending.erase(_pending.begin() + static_cast<ptrdiff_t>(before),
                   _pending.begin() + static_cast<ptrdiff_t>(before + static_cast<size_t>(drop) * _channels));
    return true;
}
