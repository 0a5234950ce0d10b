// One decoder per handle: a media session from the file's source to the
// PCM sink runs on a session thread of its own and writes into a FIFO that
// the caller reads.
#include "mfdecoder/MfAudioDecoder.h"

#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"
#include "mfdecoder/FifoByteStream.h"
#include "mfdecoder/WavSink.h"
#include "platform/media/MediaSession.h"

// Exports the C functions from the shared library so that the dlopen binding can find them by
// name.
#define TPN_EXPORT __attribute__((visibility("default")))

// Handle state shared between the caller's thread and the session thread, which reads topology,
// startPosition and byteStream.
struct PcmDecoderMediaFoundation {
    int bufferSize = 0;
    // buffer receives one FIFO chunk per WaitForPcmDecoderUpdate, and bytesRead is that chunk's
    // length in bytes.
    std::vector<uint8_t> buffer;
    int bytesRead = 0;
    std::thread sessionThread;
    ComPtr<IMFTopology> topology;
    ComPtr<MfMediaSource> source;
    ComPtr<IMFByteStream> byteStream;
    ComPtr<IMFMediaSink> sink;
    int64_t startPosition = 0;
    // Set once MFStartup succeeds. This lets DestroyPcmDecoder balance it with MFShutdown and
    // makes a second Init fail, even after a failed first one.
    bool started = false;
};

namespace {

// 10,000,000 units per second, so one unit is 100 ns.
constexpr int64_t kUnitsPerSecond = 10'000'000;

// The cast holds because byteStream is only ever made by FifoByteStream::Create.
FifoByteStream& fifoOf(PcmDecoderMediaFoundation& decoder) {
    return *static_cast<FifoByteStream*>(decoder.byteStream.Get());
}

// The path in UTF-8; empty for text that is not UTF-16 (a lone surrogate).
std::string strictUtf8(const char16_t* path) {
    size_t length = 0;
    while (path[length])
        ++length;
    // Each UTF-16 unit gives at most three UTF-8 bytes (a surrogate pair gives four for two
    // units), so length * 3 is enough. An empty path gives an empty result, which the caller
    // refuses as well.
    std::string utf8(length * 3, '\0');
    const char16_t* source = path;
    auto* target = reinterpret_cast<unsigned char*>(utf8.data());
    if (utf16ToUtf8(&source, path + length, &target, target + utf8.size(), kStrictConversion) != kConversionOk)
        return {};
    utf8.resize(static_cast<size_t>(target - reinterpret_cast<unsigned char*>(utf8.data())));
    return utf8;
}

// The first selected audio stream gets the branch; selected streams of
// other types before it are deselected.
HRESULT buildTopology(PcmDecoderMediaFoundation& decoder) {
    ComPtr<MfPresentationDescriptor> presentation;
    if (HRESULT result = decoder.source->CreatePresentationDescriptor(presentation.Receive()); FAILED(result))
        return result;
    if (HRESULT result = MFCreateTopology(decoder.topology.Receive()); FAILED(result))
        return result;
    for (uint32_t i = 0; i < presentation->GetStreamDescriptorCount(); ++i) {
        bool selected = false;
        MfMajorType major = MfMajorType::Other;
        if (HRESULT result = presentation->GetStreamDescriptorByIndex(i, &selected, &major); FAILED(result))
            return result;
        if (!selected)
            continue;
        if (major != MfMajorType::Audio) {
            (void)presentation->DeselectStream(i);
            continue;
        }
        ComPtr<MfTopologyNode> sourceNode;
        ComPtr<MfTopologyNode> outputNode;
        ComPtr<IMFStreamSink> streamSink;
        HRESULT result = MFCreateTopologyNode(MfTopologyNode::SourceStream, sourceNode.Receive());
        if (SUCCEEDED(result))
            result = MFCreateTopologyNode(MfTopologyNode::Output, outputNode.Receive());
        if (SUCCEEDED(result))
            result = decoder.sink->GetStreamSinkByIndex(0, streamSink.Receive());
        if (FAILED(result))
            return result;
        sourceNode->source = decoder.source;
        sourceNode->presentation = presentation;
        sourceNode->streamIndex = i;
        outputNode->streamSink = streamSink;
        result = decoder.topology->AddNode(sourceNode.Get());
        if (SUCCEEDED(result))
            result = decoder.topology->AddNode(outputNode.Get());
        if (SUCCEEDED(result))
            result = sourceNode->ConnectOutput(0, outputNode.Get(), 0);
        return result;
    }
    // Reached when no selected stream is audio: there is nothing to decode.
    return E_FAIL;
}

// The session's events until it is closed or fails.
void runSessionEvents(IMFMediaSession& session, int64_t startPosition) {
    // Start, Stop and Close are each issued as the previous step's event arrives. A failed call, a
    // failed event status or MEError returns at once, leaving the caller to shut the session down.
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(session.GetEvent(0, event.Receive())) || FAILED(event->GetStatus()))
            return;
        HRESULT result = S_OK;
        switch (event->GetType()) {
        case MESessionTopologyStatus:
            // Decoding starts only once the topology is ready, at startPosition.
            if (event->GetValue() == MF_TOPOSTATUS_READY)
                result = session.Start(startPosition);
            break;
        case MESessionEnded:
            result = session.Stop();
            break;
        case MESessionStopped:
            std::fputs("Attempting to close the media session.\n", stdout);
            std::fflush(stdout);
            result = session.Close();
            break;
        case MESessionClosed:
            return;
        case MEError:
            return;
        default:
            break;
        }
        if (FAILED(result))
            return;
    }
}

void sessionThread(PcmDecoderMediaFoundation* decoder) {
    ComPtr<IMFMediaSession> session;
    if (SUCCEEDED(MFCreateMediaSession(nullptr, session.Receive()))) {
        if (SUCCEEDED(session->SetTopology(0, decoder->topology.Get())))
            runSessionEvents(*session, decoder->startPosition);
        // Shutdown runs whether or not the topology was accepted.
        session->Shutdown();
    }
    // Unless finalisation closed it, the reader learns here that no more
    // will come, and that what came is not the whole file.
    fifoOf(*decoder).Fifo().CloseWithError();
}

bool initialize(PcmDecoderMediaFoundation& decoder, const char16_t* path, int startSeconds) {
    // A handle is initialised once; the started flag and the byte stream both block a repeat.
    if (!path || startSeconds < 0 || decoder.started || decoder.byteStream)
        return false;
    const std::string utf8 = strictUtf8(path);
    if (utf8.empty())
        return false;
    // Runs before started is set, so a failed startup is never followed by MFShutdown.
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL)))
        return false;
    decoder.started = true;
    if (FAILED(FifoByteStream::Create(decoder.byteStream.Receive())))
        return false;
    const std::string url = "file:///" + utf8;
    // The sink gets the FIFO byte stream, so what it writes is what WaitForPcmDecoderUpdate reads.
    if (FAILED(CWavSink::Create(decoder.byteStream.Get(), decoder.sink.Receive())))
        return false;
    ComPtr<IMFSourceResolver> resolver;
    if (FAILED(MFCreateSourceResolver(resolver.Receive())) ||
        FAILED(resolver->CreateObjectFromURL(url, decoder.source.Receive())))
        return false;
    if (FAILED(buildTopology(decoder)))
        return false;
    // Widened before multiplying: 300 seconds give 3,000,000,000 units, beyond an int's range.
    decoder.startPosition = int64_t{startSeconds} * kUnitsPerSecond;
    // A negative bufferSize gives an empty buffer. Any size below 131072 then makes ReadChunk
    // fail, and Wait gives -1.
    decoder.buffer.resize(static_cast<size_t>(std::max(decoder.bufferSize, 0)));
    // The thread keeps a pointer into the handle, so DestroyPcmDecoder joins it before deleting.
    decoder.sessionThread = std::thread(sessionThread, &decoder);
    return true;
}

} // namespace

extern "C" {

// The first argument is ignored. bufferSize is only stored here; Init sizes the buffer from it.
TPN_EXPORT PcmDecoderHandle CreatePcmDecoder(int, int bufferSize) {
    auto* decoder = new (std::nothrow) PcmDecoderMediaFoundation();
    if (decoder)
        decoder->bufferSize = bufferSize;
    return decoder;
}

TPN_EXPORT bool InitPcmDecoder(PcmDecoderHandle handle, const char16_t* path, int startSeconds) {
    return handle && initialize(*handle, path, startSeconds);
}

TPN_EXPORT int WaitForPcmDecoderUpdate(PcmDecoderHandle handle) {
    // Also the answer before a successful Init, when there is no byte stream yet.
    if (!handle || !handle->byteStream) {
        TPN_LOG(TPN_ERROR, "FIFO read failed");
        return -1;
    }
    // Blocks until the session writes a chunk or the FIFO closes, and overwrites the previous
    // chunk in the buffer.
    const int read = fifoOf(*handle).ReadChunk(handle->buffer.data(), handle->bufferSize);
    if (read < 0) {
        TPN_LOG(TPN_ERROR, "FIFO read failed");
        return -1;
    }
    handle->bytesRead = read;
    // bytesRead is kept so that GetPcmDecoderBuffer can report the count.
    return read > 0 ? 1 : 0;
}

TPN_EXPORT const int16_t* GetPcmDecoderBuffer(PcmDecoderHandle handle, int* count) {
    if (!handle)
        return nullptr;
    if (count)
        *count = handle->bytesRead >> 1;
    return reinterpret_cast<const int16_t*>(handle->buffer.data());
}

TPN_EXPORT void DestroyPcmDecoder(PcmDecoderHandle handle) {
    if (!handle)
        return;
    // Writes fail from here on, so the session ends by itself soon.
    if (handle->byteStream)
        fifoOf(*handle).Fifo().CloseWithError();
    // Joined only after the close above, so a session thread blocked in a write wakes and can
    // finish.
    if (handle->sessionThread.joinable())
        handle->sessionThread.join();
    // The sink is shut down only once the session thread is gone.
    if (handle->sink)
        handle->sink->Shutdown();
    handle->source.Reset();
    handle->topology.Reset();
    handle->byteStream.Reset();
    handle->sink.Reset();
    // Pairs only a successful MFStartup.
    if (handle->started)
        (void)MFShutdown();
    delete handle;
}
}
