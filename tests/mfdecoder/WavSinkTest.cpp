/*
 * Tests CWavSink, a media sink with one stream sink, CWavStream, that writes the bytes of PCM
 * samples into a FifoByteStream. SinkRig builds a sink over a new FIFO and keeps the stream, its
 * clock-state and finalizable interfaces, and the FIFO for reading back what was written. The
 * tests cover the offered and accepted media types, the fixed stream, which requests each state
 * allows, the events on start, which samples are written, flushed markers, how finalizing ends the
 * FIFO, failed writes and shutdown.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "mfdecoder/FifoByteStream.h"
#include "mfdecoder/WavSink.h"

namespace {

// Fills a wave format so the fields agree, for example 44100 Hz, 16 bits, 2 channels gives 4-byte
// blocks and 176400 bytes per second.
ComPtr<IMFMediaType> pcmType(uint32_t rate, uint32_t bits, uint32_t channels, uint16_t tag = WAVE_FORMAT_PCM) {
    WAVEFORMATEX format;
    format.wFormatTag = tag;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<uint16_t>(bits);
    format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(S_OK, MFCreateMediaType(type.Receive()));
    EXPECT_EQ(S_OK, MFInitMediaTypeFromWaveFormatEx(type.Get(), format));
    return type;
}

// A sample with one buffer holding the given bytes; tests can add more buffers to it.
ComPtr<IMFSample> sampleAt(int64_t time, std::vector<uint8_t> bytes) {
    auto sample = MfMake<IMFSample>();
    sample->time = time;
    sample->buffers.push_back(MfMake<IMFMediaBuffer>(std::move(bytes)));
    return sample;
}

// Signals when the finalisation it was given has completed.
class Completion : public MfCounted<IMFAsyncCallback> {
public:
    HRESULT QueryInterface(MfIid iid, void** object) override {
        return MfAnswer(static_cast<IMFAsyncCallback*>(this), iid, object, {MfIid::Unknown, MfIid::AsyncCallback});
    }
    // Records the result's status and marks completion; Wait then returns that status.
    HRESULT Invoke(IMFAsyncResult* result) override {
        std::lock_guard lock(_mutex);
        _status = result->GetStatus();
        _done = true;
        _changed.notify_all();
        return S_OK;
    }
    // Blocks until Invoke has run once.
    HRESULT Wait() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return _done; });
        return _status;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _done = false;
    HRESULT _status = S_OK;
};

// A sink over a FIFO, shut down at the end of the test.
struct SinkRig {
    // Index 0 is the only stream sink, and the tests treat it as a CWavStream to reach its state
    // and byte count.
    SinkRig() {
        EXPECT_EQ(S_OK, FifoByteStream::Create(bytes.Receive()));
        EXPECT_EQ(S_OK, CWavSink::Create(bytes.Get(), sink.Receive()));
        ComPtr<IMFStreamSink> found;
        EXPECT_EQ(S_OK, sink->GetStreamSinkByIndex(0, found.Receive()));
        stream = static_cast<CWavStream*>(found.Get());
        EXPECT_EQ(S_OK, sink->QueryInterface(MfIid::ClockStateSink, reinterpret_cast<void**>(clockSink.Receive())));
        EXPECT_EQ(S_OK,
                  sink->QueryInterface(MfIid::FinalizableMediaSink, reinterpret_cast<void**>(finalizable.Receive())));
    }
    // Shutdown's result is ignored; a test that has already shut down gets MF_E_SHUTDOWN here.
    ~SinkRig() { sink->Shutdown(); }

    // Blocks until the stream has an event; returns 0 when none is produced, which callers treat
    // as no event.
    MediaEventType NextEvent(HRESULT* status = nullptr, int64_t* value = nullptr) {
        ComPtr<IMFMediaEvent> event;
        EXPECT_EQ(S_OK, stream->GetEvent(0, event.Receive()));
        if (!event)
            return 0;
        if (status)
            *status = event->GetStatus();
        if (value)
            *value = event->GetValue();
        return event->GetType();
    }
    // Valid because bytes was created by FifoByteStream::Create.
    FifoStream& Fifo() { return static_cast<FifoByteStream*>(bytes.Get())->Fifo(); }
    // Lengths of the pieces read until the FIFO ends (0) or fails (-1); the sink must have closed
    // the FIFO first, or this blocks.
    std::vector<int> ReadAll() {
        std::vector<int> lengths;
        std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
        for (int read; (read = Fifo().Read(buffer.data(), FIFOSTREAM_BUF_LEN)) > 0;)
            lengths.push_back(read);
        return lengths;
    }

    ComPtr<IMFByteStream> bytes;
    ComPtr<IMFMediaSink> sink;
    ComPtr<CWavStream> stream;
    ComPtr<IMFClockStateSink> clockSink;
    ComPtr<IMFFinalizableMediaSink> finalizable;
};

// Twelve types are offered: stereo before mono, 48000, 44100, then 22050 Hz within each, and 16
// bits before 8.
TEST(WavSinkTest, OffersTwelvePcmTypesInItsOrder) {
    SinkRig rig;
    uint32_t count = 0;
    EXPECT_EQ(S_OK, rig.stream->GetMediaTypeCount(&count));
    EXPECT_EQ(12u, count);
    const uint32_t rows[12][3] = {{48000, 16, 2}, {48000, 8, 2}, {44100, 16, 2}, {44100, 8, 2},
                                  {22050, 16, 2}, {22050, 8, 2}, {48000, 16, 1}, {48000, 8, 1},
                                  {44100, 16, 1}, {44100, 8, 1}, {22050, 16, 1}, {22050, 8, 1}};
    for (uint32_t i = 0; i < 12; ++i) {
        ComPtr<IMFMediaType> type;
        ASSERT_EQ(S_OK, rig.stream->GetMediaTypeByIndex(i, type.Receive()));
        WAVEFORMATEX format;
        ASSERT_EQ(S_OK, MFCreateWaveFormatExFromMFMediaType(type.Get(), &format));
        EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
        EXPECT_EQ(rows[i][0], format.nSamplesPerSec) << i;
        EXPECT_EQ(rows[i][1], format.wBitsPerSample) << i;
        EXPECT_EQ(rows[i][2], format.nChannels) << i;
        // For example, 48000 Hz at 16 bits in stereo needs 4-byte blocks and 192000 bytes per
        // second.
        EXPECT_EQ(rows[i][2] * rows[i][1] / 8, format.nBlockAlign) << i;
        EXPECT_EQ(rows[i][0] * format.nBlockAlign, format.nAvgBytesPerSec) << i;
        EXPECT_EQ(0, format.cbSize);
        EXPECT_EQ(S_OK, rig.stream->IsMediaTypeSupported(type.Get(), nullptr)) << i;
    }
    ComPtr<IMFMediaType> none;
    // The index after the last type ends the list.
    EXPECT_EQ(MF_E_NO_MORE_TYPES, rig.stream->GetMediaTypeByIndex(12, none.Receive()));
}

// Rates are not limited to the offered list (32000 Hz passes); more than two channels, other
// depths, float, a wrong average, extra format bytes and non-audio types are refused.
TEST(WavSinkTest, AcceptsOnlyMonoOrStereoPcmOf8Or16Bits) {
    SinkRig rig;
    auto video = pcmType(44100, 16, 2);
    video->majorType = MfMajorType::Video;
    // Each bad type differs from a good one in a single field.
    auto badAverage = pcmType(44100, 16, 2);
    badAverage->averageBytesPerSecond += 1;
    auto extra = pcmType(44100, 16, 2);
    extra->extraBytes = 2;
    struct Case {
        const char* name;
        ComPtr<IMFMediaType> type;
        HRESULT expected;
    };
    for (const Case& c : {
             Case{"32000 Hz 16-bit stereo", pcmType(32000, 16, 2), S_OK},
             Case{"8-bit mono", pcmType(22050, 8, 1), S_OK},
             Case{"24-bit", pcmType(44100, 24, 2), MF_E_INVALIDMEDIATYPE},
             Case{"float", pcmType(44100, 32, 2, WAVE_FORMAT_IEEE_FLOAT), MF_E_INVALIDMEDIATYPE},
             Case{"3 channels", pcmType(44100, 16, 3), MF_E_INVALIDMEDIATYPE},
             Case{"wrong average", badAverage, MF_E_INVALIDMEDIATYPE},
             Case{"extra bytes", extra, MF_E_INVALIDMEDIATYPE},
             Case{"video", video, MF_E_INVALIDTYPE},
         }) {
        // Pre-filled so the check below shows the closest-type output is cleared in every case,
        // success included.
        ComPtr<IMFMediaType> closest = pcmType(1, 16, 1);
        EXPECT_EQ(c.expected, rig.stream->IsMediaTypeSupported(c.type.Get(), closest.Receive())) << c.name;
        EXPECT_FALSE(closest) << c.name;
    }
}

TEST(WavSinkTest, SinkHasOneFixedStreamNumberedOne) {
    SinkRig rig;
    uint32_t value = 0;
    EXPECT_EQ(S_OK, rig.sink->GetCharacteristics(&value));
    EXPECT_EQ(5u, value);
    EXPECT_EQ(S_OK, rig.sink->GetStreamSinkCount(&value));
    EXPECT_EQ(1u, value);
    ComPtr<IMFStreamSink> stream;
    // The only stream has identifier 1 and is found at index 0; any other ID or index is refused.
    EXPECT_EQ(S_OK, rig.sink->GetStreamSinkById(1, stream.Receive()));
    EXPECT_EQ(static_cast<IMFStreamSink*>(rig.stream.Get()), stream.Get());
    EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, rig.sink->GetStreamSinkById(0, stream.Receive()));
    EXPECT_EQ(MF_E_INVALIDINDEX, rig.sink->GetStreamSinkByIndex(1, stream.Receive()));
    // Stream sinks can be neither added nor removed.
    EXPECT_EQ(MF_E_STREAMSINKS_FIXED, rig.sink->AddStreamSink(2, nullptr, stream.Receive()));
    EXPECT_EQ(MF_E_STREAMSINKS_FIXED, rig.sink->RemoveStreamSink(1));
    ComPtr<IMFPresentationClock> clock;
    // With no clock set, MF_E_NO_CLOCK is returned.
    EXPECT_EQ(MF_E_NO_CLOCK, rig.sink->GetPresentationClock(clock.Receive()));
    EXPECT_EQ(S_OK, rig.stream->GetIdentifier(&value));
    EXPECT_EQ(1u, value);
}

TEST(WavSinkTest, RequestsFollowTheStateTable) {
    using S = CWavStream::State;
    // Rows: states 0..5; columns: set type, start, restart, pause, stop,
    // sample, marker, finalize.
    const bool allowed[6][8] = {
        {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 1, 1}, {0, 1, 0, 1, 1, 1, 1, 1},
        {0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Tries every request in every state, each on a fresh rig so no cell sees another's effects.
    for (int state = S::NoType; state <= S::Finalized; ++state)
        for (int request = 0; request < 8; ++request) {
            SinkRig rig;
            auto done = MfMake<Completion>();
            // The way into each state.
            const bool ready = state >= S::Ready;
            // Every state from Ready on gets a media type, and every state from Started on except
            // Finalized gets a started clock before any stop or pause; Finalized is finalized
            // straight from Ready.
            const bool started = state >= S::Started && state != S::Finalized;
            EXPECT_EQ(S_OK, ready ? rig.stream->SetCurrentMediaType(pcmType(44100, 16, 2).Get()) : S_OK);
            EXPECT_EQ(S_OK, started ? rig.clockSink->OnClockStart(0, 0) : S_OK);
            EXPECT_EQ(S_OK, state == S::Stopped ? rig.clockSink->OnClockStop(0) : S_OK);
            EXPECT_EQ(S_OK, state == S::Paused ? rig.clockSink->OnClockPause(0) : S_OK);
            EXPECT_EQ(S_OK, state == S::Finalized ? rig.finalizable->BeginFinalize(done.Get(), nullptr) : S_OK);
            // Checks that the setup really reached the row's state before the request is tried.
            ASSERT_EQ(state, rig.stream->CurrentState());
            const int64_t context = 1;
            HRESULT result = S_OK;
            switch (request) {
            case 0: result = rig.stream->SetCurrentMediaType(pcmType(48000, 16, 1).Get()); break;
            case 1: result = rig.clockSink->OnClockStart(0, 0); break;
            case 2: result = rig.clockSink->OnClockRestart(0); break;
            case 3: result = rig.clockSink->OnClockPause(0); break;
            case 4: result = rig.clockSink->OnClockStop(0); break;
            case 5: result = rig.stream->ProcessSample(sampleAt(0, {1, 2, 3, 4}).Get()); break;
            case 6: result = rig.stream->PlaceMarker(MFSTREAMSINK_MARKER_ENDOFSEGMENT, nullptr, &context); break;
            case 7: result = rig.finalizable->BeginFinalize(MfMake<Completion>().Get(), nullptr); break;
            }
            // A refused request must return MF_E_INVALIDREQUEST and leave the state as it was; an
            // allowed one is checked only for S_OK.
            if (allowed[state][request]) {
                EXPECT_EQ(S_OK, result) << "state " << state << " request " << request;
            } else {
                EXPECT_EQ(MF_E_INVALIDREQUEST, result) << "state " << state << " request " << request;
                EXPECT_EQ(state, rig.stream->CurrentState()) << "state " << state << " request " << request;
            }
        }
}

TEST(WavSinkTest, StartReportsStartedAndAsksForTwoSamples) {
    SinkRig rig;
    ASSERT_EQ(S_OK, rig.stream->SetCurrentMediaType(pcmType(44100, 16, 2).Get()));
    ASSERT_EQ(S_OK, rig.clockSink->OnClockStart(0, 0));
    EXPECT_EQ(MEStreamSinkStarted, rig.NextEvent());
    // Starting asks for two samples at once.
    EXPECT_EQ(MEStreamSinkRequestSample, rig.NextEvent());
    EXPECT_EQ(MEStreamSinkRequestSample, rig.NextEvent());
}

TEST(WavSinkTest, SamplesBeforeTheStartAreDroppedAndTheRestWrittenWhole) {
    SinkRig rig;
    ASSERT_EQ(S_OK, rig.stream->SetCurrentMediaType(pcmType(44100, 16, 2).Get()));
    // The second argument sets the start at 1000, so a sample at 999 is dropped and one at 1000 is
    // kept.
    ASSERT_EQ(S_OK, rig.clockSink->OnClockStart(0, 1000));
    ASSERT_EQ(S_OK, rig.stream->ProcessSample(sampleAt(999, std::vector<uint8_t>(400, 1)).Get()));
    auto two = sampleAt(1000, std::vector<uint8_t>(600, 2));
    // Each buffer of a sample is written as its own piece, so the 600-byte and 200-byte buffers
    // come back as two reads.
    two->buffers.push_back(MfMake<IMFMediaBuffer>(std::vector<uint8_t>(200, 3)));
    ASSERT_EQ(S_OK, rig.stream->ProcessSample(two.Get()));
    auto done = MfMake<Completion>();
    // Finalizing closes the FIFO, so ReadAll ends once the pieces are read.
    ASSERT_EQ(S_OK, rig.finalizable->BeginFinalize(done.Get(), nullptr));
    EXPECT_EQ(S_OK, done->Wait());
    EXPECT_EQ((std::vector<int>{600, 200}), rig.ReadAll());
    // Only the kept sample counts: 600 + 200 = 800.
    EXPECT_EQ(800, rig.stream->BytesWritten());
}

TEST(WavSinkTest, FlushedMarkerIsReportedAborted) {
    SinkRig rig;
    ASSERT_EQ(S_OK, rig.stream->SetCurrentMediaType(pcmType(44100, 16, 2).Get()));
    // Pausing from Ready is allowed and reports Paused.
    ASSERT_EQ(S_OK, rig.clockSink->OnClockPause(0));
    EXPECT_EQ(MEStreamSinkPaused, rig.NextEvent());
    const int64_t context = 42;
    ASSERT_EQ(S_OK, rig.stream->PlaceMarker(MFSTREAMSINK_MARKER_ENDOFSEGMENT, nullptr, &context));
    // The flush drops the pending marker and reports it with E_ABORT, keeping its context of 42 as
    // the event value.
    ASSERT_EQ(S_OK, rig.stream->Flush());
    HRESULT status = S_OK;
    int64_t value = 0;
    EXPECT_EQ(MEStreamSinkMarker, rig.NextEvent(&status, &value));
    EXPECT_EQ(E_ABORT, status);
    EXPECT_EQ(42, value);
}

TEST(WavSinkTest, FinalizeWritesWhatIsQueuedThenEndsTheStream) {
    SinkRig rig;
    ASSERT_EQ(S_OK, rig.stream->SetCurrentMediaType(pcmType(44100, 16, 2).Get()));
    ASSERT_EQ(S_OK, rig.clockSink->OnClockStart(0, 0));
    // Three samples of 100, 101 and 102 bytes, to check that order and sizes are kept.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, rig.stream->ProcessSample(sampleAt(i, std::vector<uint8_t>(100 + i, 9)).Get()));
    auto done = MfMake<Completion>();
    // Finalizing first writes every queued sample, then closes the FIFO.
    ASSERT_EQ(S_OK, rig.finalizable->BeginFinalize(done.Get(), nullptr));
    EXPECT_EQ(S_OK, done->Wait());
    EXPECT_EQ((std::vector<int>{100, 101, 102}), rig.ReadAll());
    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
    // The end is a clean 0, not -1.
    EXPECT_EQ(0, rig.Fifo().Read(buffer.data(), FIFOSTREAM_BUF_LEN));
}

TEST(WavSinkTest, AFailedWriteIsReportedAsAnError) {
    SinkRig rig;
    ASSERT_EQ(S_OK, rig.stream->SetCurrentMediaType(pcmType(44100, 16, 2).Get()));
    ASSERT_EQ(S_OK, rig.clockSink->OnClockStart(0, 0));
    // The FIFO is closed with an error before any write, so the sink's first write is refused.
    rig.Fifo().CloseWithError();
    // ProcessSample still returns S_OK; the failure arrives later as an event.
    ASSERT_EQ(S_OK, rig.stream->ProcessSample(sampleAt(0, std::vector<uint8_t>(4, 1)).Get()));
    MediaEventType type = 0;
    HRESULT status = S_OK;
    // Skips the Started and RequestSample events; asserts an event arrives each time so the loop
    // cannot spin on "no event".
    while ((type = rig.NextEvent(&status)) != MEError)
        ASSERT_NE(0u, type);
    EXPECT_EQ(E_FAIL, status);
}

// After Shutdown the sink, its clock sink and its stream all answer MF_E_SHUTDOWN.
TEST(WavSinkTest, EverythingFailsWithShutdownAfterShutdown) {
    SinkRig rig;
    ASSERT_EQ(S_OK, rig.sink->Shutdown());
    uint32_t value = 0;
    ComPtr<IMFStreamSink> stream;
    ComPtr<IMFMediaEvent> event;
    EXPECT_EQ(MF_E_SHUTDOWN, rig.sink->GetCharacteristics(&value));
    EXPECT_EQ(MF_E_SHUTDOWN, rig.sink->GetStreamSinkByIndex(0, stream.Receive()));
    EXPECT_EQ(MF_E_SHUTDOWN, rig.clockSink->OnClockStart(0, 0));
    // A second Shutdown is refused too.
    EXPECT_EQ(MF_E_SHUTDOWN, rig.sink->Shutdown());
    EXPECT_EQ(MF_E_SHUTDOWN, rig.stream->GetIdentifier(&value));
    EXPECT_EQ(MF_E_SHUTDOWN, rig.stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Receive()));
    EXPECT_EQ(MF_E_SHUTDOWN, rig.stream->ProcessSample(sampleAt(0, {1}).Get()));
}

} // namespace
