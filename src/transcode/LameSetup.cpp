#include "transcode/LameSetup.h"

#include <mutex>

#include "foundation/TpnLog.h"

void startLameTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        lame_close(lame_init());
        hip_decode_exit(hip_decode_init());
    });
}

void lameErrorHook(const char* format, va_list args) { tpn_log_vmessage(TPN_ERROR, __FILE__, __LINE__, format, args); }

void lameMessageHook(const char* format, va_list args) { tpn_log_vmessage(TPN_ERROR, __FILE__, __LINE__, format, args); }

void lameDebugHook(const char*, va_list) {}

lame_t createLameHandle(bool vbr, int bitrate) {
    startLameTables();
    lame_t handle = lame_init();
    if (!handle)
        return nullptr;
    lame_set_bWriteVbrTag(handle, 0);
    lame_set_errorf(handle, lameErrorHook);
    lame_set_msgf(handle, lameMessageHook);
    lame_set_debugf(handle, lameDebugHook);
    if (vbr) {
        lame_set_VBR(handle, vbr_mtrh);
        lame_set_VBR_q(handle, 7);
    } else {
        lame_set_VBR(handle, vbr_off);
        // LAME reads the mean bitrate only when it differs from its default
        // of 128; otherwise it derives a rate from the input format (32
        // kbit/s for mono 22.05 kHz). The constant rate itself is always set.
        lame_set_VBR_mean_bitrate_kbps(handle, bitrate);
        lame_set_brate(handle, bitrate);
        lame_set_VBR_q(handle, 0);
    }
    return handle;
}
