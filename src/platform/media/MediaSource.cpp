/*
 * Opens a file as a media source backed by a PCM decoder, and supplies the small topology and
 * resolver objects built around it. Open creates a source and runs Start(0), which creates the
 * decoder. CreatePresentationDescriptor and GetOutputType then describe the decoder's streams and
 * its 16-bit PCM format. ReadSample returns decoded buffers as timestamped samples until the
 * decoder reports the end. Start reopens the decoder at a whole-second position and resets the
 * frame count that ReadSample derives its timestamps from.
 */
#include "platform/media/MediaSource.h"

#include <cstring>

#include "foundation/TpnFilePath.h"
#include "transcode/PcmDecoderAv.h"

namespace {

// Media times count 100-nanosecond units, so one second is ten million of them; Start and
// ReadSample both convert with this.
constexpr int64_t kUnitsPerSecond = 10'000'000;
// CreateObjectFromURL compares these eight characters against the URL and then drops them.
constexpr char kFileUrlPrefix[] = "file:///";

} // namespace

MfPresentationDescriptor::MfPresentationDescriptor(std::vector<MfMajorType> streams) {
    // Every stream starts out selected, and DeselectStream is the only thing that clears the flag.
    for (MfMajorType major : streams)
        _streams.push_back({major, true});
}

HRESULT MfPresentationDescriptor::GetStreamDescriptorByIndex(uint32_t index, bool* selected,
                                                             MfMajorType* major) const {
    if (!selected || !major)
        return E_POINTER;
    if (index >= _streams.size())
        return E_INVALIDARG;
    *selected = _streams[index].selected;
    *major = _streams[index].major;
    return S_OK;
}

HRESULT MfPresentationDescriptor::DeselectStream(uint32_t index) {
    if (index >= _streams.size())
        return E_INVALIDARG;
    _streams[index].selected = false;
    return S_OK;
}

MfMediaSource::MfMediaSource() = default;
MfMediaSource::~MfMediaSource() = default;

HRESULT MfMediaSource::Open(const std::string& utf8Path, MfMediaSource** source) {
    if (!source)
        return E_POINTER;
    // made holds the new source. If the first Start fails, made releases it on return, *source is
    // left as it was, and any decoder error is reported as MF_E_INVALIDMEDIATYPE.
    ComPtr<MfMediaSource> made = ComPtr<MfMediaSource>::Adopt(new MfMediaSource());
    made->_path = utf8Path;
    if (FAILED(made->Start(0)))
        return MF_E_INVALIDMEDIATYPE;
    made.CopyTo(source);
    return S_OK;
}

HRESULT MfMediaSource::CreatePresentationDescriptor(MfPresentationDescriptor** descriptor) {
    if (!descriptor)
        return E_POINTER;
    std::vector<MfMajorType> streams;
    // Adds one stream per entry the decoder reports: true gives Audio, and false gives Video.
    // _decoder only exists after Open's Start, so this needs an opened source.
    for (bool audio : _decoder->AudioStreams())
        streams.push_back(audio ? MfMajorType::Audio : MfMajorType::Video);
    *descriptor = new MfPresentationDescriptor(std::move(streams));
    return S_OK;
}

HRESULT MfMediaSource::GetOutputType(IMFMediaType** type) {
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(_decoder->Channels());
    format.nSamplesPerSec = static_cast<uint32_t>(_decoder->SampleRate());
    format.wBitsPerSample = 16;
    // Each sample takes two bytes per channel. Stereo at 44100 Hz gives nBlockAlign 4 and
    // nAvgBytesPerSec 176400; cbSize keeps the 0 from the struct's initializer.
    format.nBlockAlign = static_cast<uint16_t>(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    if (HRESULT result = MFCreateMediaType(type); FAILED(result))
        return result;
    return MFInitMediaTypeFromWaveFormatEx(*type, format);
}

// The decoder seeks only when it opens the file, so a start elsewhere than
// the beginning opens it again there.
HRESULT MfMediaSource::Start(int64_t position) {
    if (position < 0)
        return E_INVALIDARG;
    // Sub-second parts are dropped. A position of 25,000,000 starts decoding at second 2, and the
    // first sample is stamped 20,000,000.
    const int64_t seconds = position / kUnitsPerSecond;
    // An open decoder that has delivered nothing is still at second 0, so a Start(0) right after
    // Open keeps it instead of reopening the file.
    if (_decoder && seconds == 0 && _samplesRead == 0)
        return S_OK;
    auto decoder = std::make_unique<PcmDecoderAv>();
    // Init takes the seconds as an int, hence the range check. When the new decoder fails, the old
    // one stays in place with its position unchanged.
    if (seconds > INT32_MAX || !decoder->Init(TpnFilePath::FromNative(_path), static_cast<int>(seconds), 0))
        return E_FAIL;
    _decoder = std::move(decoder);
    _nextTime = seconds * kUnitsPerSecond;
    _samplesRead = 0;
    return S_OK;
}

HRESULT MfMediaSource::ReadSample(IMFSample** sample) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    // Zero from the decoder marks the end and a negative value a decode failure; *sample stays
    // null in both cases.
    const int update = _decoder->WaitForUpdate();
    if (update == 0)
        return S_FALSE;
    if (update < 0)
        return E_FAIL;
    int count = 0;
    // count is the number of 16-bit values across all channels. The copy therefore holds count*2
    // bytes, and count/Channels() frames.
    const int16_t* values = _decoder->GetBuffer(count);
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    auto made = MfMake<IMFSample>();
    made->time = _nextTime;
    made->buffers.push_back(MfMake<IMFMediaBuffer>(std::vector<uint8_t>(bytes, bytes + count * sizeof(int16_t))));
    // Times follow the sample count, so rounding never adds up.
    const int64_t frames = count / _decoder->Channels();
    // Each time is origin plus the total frame count scaled once, not a sum of rounded steps. At
    // 44100 Hz, two 1024-frame buffers give 232199 then 464399, where adding the rounded 232199
    // twice would give 464398. origin recovers the start time: 0, or a Start position such as
    // 20,000,000.
    const int64_t origin = _nextTime - _samplesRead * kUnitsPerSecond / _decoder->SampleRate();
    _samplesRead += frames;
    _nextTime = origin + _samplesRead * kUnitsPerSecond / _decoder->SampleRate();
    made.CopyTo(sample);
    return S_OK;
}

HRESULT MfTopologyNode::ConnectOutput(uint32_t output, MfTopologyNode* next, uint32_t input) {
    if (!next)
        return E_POINTER;
    // Only output 0 to input 0 exists, and a second call replaces the earlier downstream node.
    if (output != 0 || input != 0)
        return E_INVALIDARG;
    downstream = next;
    return S_OK;
}

HRESULT IMFTopology::AddNode(MfTopologyNode* node) {
    if (!node)
        return E_POINTER;
    _nodes.emplace_back(node);
    return S_OK;
}

HRESULT MFCreateTopology(IMFTopology** topology) {
    if (!topology)
        return E_POINTER;
    *topology = new IMFTopology();
    return S_OK;
}

HRESULT MFCreateTopologyNode(MfTopologyNode::Kind kind, MfTopologyNode** node) {
    if (!node)
        return E_POINTER;
    *node = new MfTopologyNode(kind);
    return S_OK;
}

HRESULT IMFSourceResolver::CreateObjectFromURL(const std::string& url, MfMediaSource** source) {
    // A URL shorter than the prefix also compares unequal. The remainder is used as the path
    // unchanged, with no decoding, so the prefix followed by music/a.mp3 opens music/a.mp3.
    if (url.compare(0, std::strlen(kFileUrlPrefix), kFileUrlPrefix) != 0)
        return E_INVALIDARG;
    return MfMediaSource::Open(url.substr(std::strlen(kFileUrlPrefix)), source);
}

HRESULT MFCreateSourceResolver(IMFSourceResolver** resolver) {
    if (!resolver)
        return E_POINTER;
    *resolver = new IMFSourceResolver();
    return S_OK;
}
