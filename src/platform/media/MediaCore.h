// The small media layer the decoder library is written against: reference
// counted objects found by interface, result codes, and the start/stop
// count of the layer. Objects are shared between the caller, the session
// thread and the work-queue threads, so counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

using HRESULT = int32_t;

inline constexpr HRESULT hr(uint32_t code) { return static_cast<HRESULT>(code); }
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_ABORT = hr(0x80004004);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);
inline constexpr HRESULT MF_E_INVALIDREQUEST = hr(0xC00D36B2);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = hr(0xC00D36B4);
inline constexpr HRESULT MF_E_NO_MORE_TYPES = hr(0xC00D36B9);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = hr(0xC00D36BB);
inline constexpr HRESULT MF_E_INVALIDTYPE = hr(0xC00D36BD);
inline constexpr HRESULT MF_E_INVALIDINDEX = hr(0xC00D36BF);
inline constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = hr(0xC00D3E80);
inline constexpr HRESULT MF_E_SHUTDOWN = hr(0xC00D3E85);
inline constexpr HRESULT MF_E_NO_CLOCK = hr(0xC00D3E89);
inline constexpr HRESULT MF_E_STREAMSINKS_FIXED = hr(0xC00D4A3B);
inline constexpr HRESULT MF_E_NOT_INITIALIZED = hr(0xC00D36B6);

inline constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline constexpr bool FAILED(HRESULT result) { return result < 0; }

// The interfaces objects of the layer answer to.
enum class MfIid {
    Unknown,
    ByteStream,
    MediaSink,
    FinalizableMediaSink,
    ClockStateSink,
    StreamSink,
    MediaEventGenerator,
    MediaTypeHandler,
    AsyncCallback,
    AsyncResult,
    Marker,
};

struct IUnknown {
    virtual HRESULT QueryInterface(MfIid iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Owning pointer to a counted object: copies add a reference, the
// destructor releases one.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* object) : _object(object) { if (_object) _object->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other._object) {}
    ComPtr(ComPtr&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr other) { std::swap(_object, other._object); return *this; }

    // Takes over a reference the caller already owns.
    static ComPtr Adopt(T* object) { ComPtr result; result._object = object; return result; }
    void Reset() { if (T* old = std::exchange(_object, nullptr)) old->Release(); }
    // The slot a creating call fills with an owned reference.
    T** Receive() { Reset(); return &_object; }
    T* Get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    explicit operator bool() const { return _object != nullptr; }
    // Hands the reference to an out pointer.
    void CopyTo(T** target) const { if (_object) _object->AddRef(); *target = _object; }

private:
    T* _object = nullptr;
};

// The reference count every object of the layer shares; destruction at 0.
template <class Base>
class MfCounted : public Base {
public:
    uint32_t AddRef() override { return ++_references; }
    uint32_t Release() override {
        const uint32_t left = --_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32_t> _references{1};
};

// QueryInterface of an object that answers the interfaces `iids` with
// `self`: E_POINTER for no out pointer, E_NOINTERFACE for the others.
template <class I>
HRESULT MfAnswer(I* self, MfIid iid, void** object, std::initializer_list<MfIid> iids) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (MfIid known : iids)
        if (known == iid) {
            self->AddRef();
            *object = self;
            return S_OK;
        }
    return E_NOINTERFACE;
}

// Makes a counted object whose one reference the result holds.
template <class T, class... Args>
ComPtr<T> MfMake(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

inline constexpr uint32_t MF_VERSION = 0x10070;
inline constexpr uint32_t MFSTARTUP_FULL = 0;

// Starts are counted per process: each MFStartup is matched by one
// MFShutdown, and the standard work queue lives while the count is above 0.
[[nodiscard]] HRESULT MFStartup(uint32_t version, uint32_t flags);
HRESULT MFShutdown();
int MfStartCount();
