/*
 * Wraps the decoder library's handle behind the PcmDecoder interface, with every call going
 * through the function table that MfAudioDecoderBinding fills once per process. The constructor
 * creates the handle only when all five functions are bound, and each later method checks that
 * handle first, so an unbound library yields a decoder whose Init fails. Init must run before
 * WaitForUpdate and GetBuffer. It takes the channel count and rate from a short-lived
 * PcmDecoderAv, because the library does not report them.
 */
#include "transcode/PcmDecoderMediaFoundationDll.h"

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "mfdecoder/MfAudioDecoderBinding.h"
#include "transcode/PcmDecoderAv.h"

namespace {

// True only when every one of the five entry points resolved; a single missing one makes the whole
// table unusable.
bool allBound(const MfAudioDecoderFunctions& f)
{
    return f.create && f.destroy && f.init && f.waitForUpdate && f.getBuffer;
}

} // namespace

bool PcmDecoderMediaFoundationDll::BindLibrary() { return MfAudioDecoderBinding::BindLibrary(); }

PcmDecoderMediaFoundationDll::PcmDecoderMediaFoundationDll()
{
    const MfAudioDecoderFunctions& f = MfAudioDecoderBinding::Functions();
    const bool _createPcmDecoder_proc = f.create, _destroyPcmDecoder_proc = f.destroy, _initPcmDecoder_proc = f.init,
               _waitForPcmDecoderUpdate_proc = f.waitForUpdate, _getPcmDecoderBuffer_proc = f.getBuffer;
    TPN_ASSERT(_createPcmDecoder_proc && _destroyPcmDecoder_proc && _initPcmDecoder_proc &&
               _waitForPcmDecoderUpdate_proc && _getPcmDecoderBuffer_proc);
    // Without this check, _handle stays null, and Init, WaitForUpdate and GetBuffer then return
    // their failure values instead of calling through null pointers.
    if (allBound(f))
        _handle = f.create(0, kBufferBytes);
}

PcmDecoderMediaFoundationDll::~PcmDecoderMediaFoundationDll()
{
    if (_handle)
        MfAudioDecoderBinding::Functions().destroy(_handle);
}

bool PcmDecoderMediaFoundationDll::Init(const TpnFilePath& path, int startSeconds, int)
{
    if (!_handle)
        return false;
    // The blocks' layout, read as the library's own decoder reads the file.
    {
        PcmDecoderAv layout;
        // The layout decoder opens at offset 0, since channels and rate do not depend on the start
        // position. Its scope ends before the library opens the same file.
        if (!layout.Init(path, 0, 0))
            return false;
        _channels = layout.Channels();
        _sampleRate = layout.SampleRate();
    }
    const std::u16string text = path.ToU16String();
    // The start fraction is ignored: the library is only given whole seconds.
    return MfAudioDecoderBinding::Functions().init(_handle, text.c_str(), startSeconds);
}

int PcmDecoderMediaFoundationDll::WaitForUpdate()
{
    // -1 stands for "no decoder" when the constructor could not create a handle.
    return _handle ? MfAudioDecoderBinding::Functions().waitForUpdate(_handle) : -1;
}

const int16_t* PcmDecoderMediaFoundationDll::GetBuffer(int& count) const
{
    // Zeroed first so that a caller reading count after a null return sees no samples.
    count = 0;
    return _handle ? MfAudioDecoderBinding::Functions().getBuffer(_handle, &count) : nullptr;
}
