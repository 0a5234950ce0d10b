// The interfaces between a media session, its sinks and the byte streams
// they write: declared here, implemented by the sinks and streams that use
// the layer.
#pragma once

#include <cstdint>

#include "platform/media/MediaEvents.h"
#include "platform/media/MediaSample.h"
#include "platform/media/MediaType.h"

// Capability bits, combined with OR in GetCapabilities' result.
inline constexpr uint32_t MFBYTESTREAM_IS_READABLE = 1;
inline constexpr uint32_t MFBYTESTREAM_IS_WRITABLE = 2;
inline constexpr uint32_t MFBYTESTREAM_IS_SEEKABLE = 4;

// Each Begin call pairs with its End call, which takes the IMFAsyncResult passed to the callback,
// as with BeginGetEvent and EndGetEvent.
struct IMFByteStream : IUnknown {
    virtual HRESULT GetCapabilities(uint32_t* capabilities) = 0;
    virtual HRESULT GetLength(uint64_t* length) = 0;
    virtual HRESULT SetLength(uint64_t length) = 0;
    virtual HRESULT GetCurrentPosition(uint64_t* position) = 0;
    virtual HRESULT SetCurrentPosition(uint64_t position) = 0;
    virtual HRESULT IsEndOfStream(bool* end) = 0;
    virtual HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) = 0;
    virtual HRESULT BeginRead(uint8_t* buffer, uint32_t size, IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndRead(IMFAsyncResult* result, uint32_t* read) = 0;
    virtual HRESULT Write(const uint8_t* bytes, uint32_t size, uint32_t* written) = 0;
    virtual HRESULT BeginWrite(const uint8_t* bytes, uint32_t size, IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndWrite(IMFAsyncResult* result, uint32_t* written) = 0;
    virtual HRESULT Seek(int origin, int64_t offset, uint32_t flags, uint64_t* position) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Close() = 0;
};

// Told of the presentation clock's changes.
struct IMFClockStateSink : IUnknown {
    virtual HRESULT OnClockStart(int64_t systemTime, int64_t startOffset) = 0;
    virtual HRESULT OnClockStop(int64_t systemTime) = 0;
    virtual HRESULT OnClockPause(int64_t systemTime) = 0;
    virtual HRESULT OnClockRestart(int64_t systemTime) = 0;
    virtual HRESULT OnClockSetRate(int64_t systemTime, float rate) = 0;
};

// The clock a session runs its sinks on; it tells each state sink of a
// start (with the start offset) and a stop, on the caller's thread.
class IMFPresentationClock;

// The session calls IsMediaTypeSupported with a null closest pointer and then SetCurrentMediaType
// with the source's output type, so a handler must accept that exact type.
struct IMFMediaTypeHandler : IUnknown {
    virtual HRESULT IsMediaTypeSupported(IMFMediaType* type, IMFMediaType** closest) = 0;
    virtual HRESULT GetMediaTypeCount(uint32_t* count) = 0;
    virtual HRESULT GetMediaTypeByIndex(uint32_t index, IMFMediaType** type) = 0;
    virtual HRESULT SetCurrentMediaType(IMFMediaType* type) = 0;
    virtual HRESULT GetCurrentMediaType(IMFMediaType** type) = 0;
    virtual HRESULT GetMajorType(MfMajorType* major) = 0;
};

// Declared ahead so a stream sink can return the media sink it belongs to.
struct IMFMediaSink;

// The marker type the session places once its source has no more samples.
inline constexpr int MFSTREAMSINK_MARKER_ENDOFSEGMENT = 2;

// The session's pump reads this generator with blocking GetEvent calls: it answers
// MEStreamSinkRequestSample with one sample and passes on markers, stops and errors. A failing
// GetEvent ends the pump.
struct IMFStreamSink : IMFMediaEventGenerator {
    virtual HRESULT GetMediaSink(IMFMediaSink** sink) = 0;
    virtual HRESULT GetIdentifier(uint32_t* identifier) = 0;
    virtual HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** handler) = 0;
    virtual HRESULT ProcessSample(IMFSample* sample) = 0;
    // The value and the context are integers in this layer.
    virtual HRESULT PlaceMarker(int markerType, const int64_t* value, const int64_t* context) = 0;
    virtual HRESULT Flush() = 0;
};

// Characteristic bits, combined with OR.
inline constexpr uint32_t MEDIASINK_FIXED_STREAMS = 1;
inline constexpr uint32_t MEDIASINK_RATELESS = 4;

struct IMFMediaSink : IUnknown {
    virtual HRESULT GetCharacteristics(uint32_t* characteristics) = 0;
    virtual HRESULT AddStreamSink(uint32_t identifier, IMFMediaType* type, IMFStreamSink** stream) = 0;
    virtual HRESULT RemoveStreamSink(uint32_t identifier) = 0;
    virtual HRESULT GetStreamSinkCount(uint32_t* count) = 0;
    virtual HRESULT GetStreamSinkByIndex(uint32_t index, IMFStreamSink** stream) = 0;
    virtual HRESULT GetStreamSinkById(uint32_t identifier, IMFStreamSink** stream) = 0;
    // The session gives the sink a new clock on every Start.
    virtual HRESULT SetPresentationClock(IMFPresentationClock* clock) = 0;
    virtual HRESULT GetPresentationClock(IMFPresentationClock** clock) = 0;
    // Close and Shutdown of the session both call this before joining the pump thread.
    virtual HRESULT Shutdown() = 0;
};

struct IMFFinalizableMediaSink : IMFMediaSink {
    // The session's Close blocks until the callback has called EndFinalize, and it passes no
    // state.
    virtual HRESULT BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndFinalize(IMFAsyncResult* result) = 0;
};
