// The decoder library bound by name from the running program's folder: one
// attempt per process, all five functions or none.
#pragma once

#include "mfdecoder/MfAudioDecoder.h"

struct MfAudioDecoderFunctions {
    PcmDecoderHandle (*create)(int, int) = nullptr;
    void (*destroy)(PcmDecoderHandle) = nullptr;
    bool (*init)(PcmDecoderHandle, const char16_t*, int) = nullptr;
    int (*waitForUpdate)(PcmDecoderHandle) = nullptr;
    const int16_t* (*getBuffer)(PcmDecoderHandle, int*) = nullptr;
};

class MfAudioDecoderBinding {
public:
    static constexpr const char* kLibraryName = "libMfAudioDecoder.so";

    // True when the library and its five functions were found; later calls
    // give the first call's answer without trying again.
    [[nodiscard]] static bool BindLibrary();
    // The bound functions; all null unless BindLibrary succeeded.
    static const MfAudioDecoderFunctions& Functions();
};
