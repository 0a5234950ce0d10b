// Media sources and the topology a session plays: a source-stream node
// (source, presentation descriptor, stream) connected to an output node
// (a stream sink).
//
// The source decodes with libav: its samples are already 16-bit PCM at the
// file's rate in 1 or 2 channels, so the loader needs no further converter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaInterfaces.h"

class PcmDecoderAv;

class MfPresentationDescriptor : public MfCounted<IUnknown> {
public:
    explicit MfPresentationDescriptor(std::vector<MfMajorType> streams);
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    uint32_t GetStreamDescriptorCount() const { return static_cast<uint32_t>(_streams.size()); }
    // The stream's major type and whether it is selected.
    [[nodiscard]] HRESULT GetStreamDescriptorByIndex(uint32_t index, bool* selected, MfMajorType* major) const;
    [[nodiscard]] HRESULT DeselectStream(uint32_t index);

private:
    struct Stream {
        MfMajorType major;
        bool selected;
    };
    std::vector<Stream> _streams;
};

class MfMediaSource : public MfCounted<IUnknown> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    // Opens a file; the type is known once the file has been read.
    [[nodiscard]] static HRESULT Open(const std::string& utf8Path, MfMediaSource** source);
    [[nodiscard]] HRESULT CreatePresentationDescriptor(MfPresentationDescriptor** descriptor);
    // The decoded stream's type: 16-bit PCM, the file's rate and layout.
    [[nodiscard]] HRESULT GetOutputType(IMFMediaType** type);
    // Where decoding starts (100-nanosecond units, whole seconds are used).
    [[nodiscard]] HRESULT Start(int64_t position);
    // S_OK with a sample, S_FALSE at the end, a failure when the file holds
    // what the decoder rejects.
    [[nodiscard]] HRESULT ReadSample(IMFSample** sample);

private:
    MfMediaSource();
    ~MfMediaSource() override;

    std::string _path;
    std::unique_ptr<PcmDecoderAv> _decoder;
    int64_t _nextTime = 0;
    int64_t _samplesRead = 0;
};

class MfTopologyNode : public MfCounted<IUnknown> {
public:
    enum Kind { SourceStream, Output };
    explicit MfTopologyNode(Kind kind) : kind(kind) {}
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    HRESULT ConnectOutput(uint32_t output, MfTopologyNode* downstream, uint32_t input);

    const Kind kind;
    // Source-stream nodes.
    ComPtr<MfMediaSource> source;
    ComPtr<MfPresentationDescriptor> presentation;
    uint32_t streamIndex = 0;
    // Output nodes.
    ComPtr<IMFStreamSink> streamSink;
    ComPtr<MfTopologyNode> downstream;
};

class IMFTopology : public MfCounted<IUnknown> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    HRESULT AddNode(MfTopologyNode* node);
    const std::vector<ComPtr<MfTopologyNode>>& Nodes() const { return _nodes; }

private:
    std::vector<ComPtr<MfTopologyNode>> _nodes;
};

[[nodiscard]] HRESULT MFCreateTopology(IMFTopology** topology);
[[nodiscard]] HRESULT MFCreateTopologyNode(MfTopologyNode::Kind kind, MfTopologyNode** node);

// Turns a "file:///" URL back into the path it was made of and opens it.
class IMFSourceResolver : public MfCounted<IUnknown> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IUnknown*>(this), iid, object, {MfIid::Unknown});
    }
    [[nodiscard]] HRESULT CreateObjectFromURL(const std::string& url, MfMediaSource** source);
};

[[nodiscard]] HRESULT MFCreateSourceResolver(IMFSourceResolver** resolver);
