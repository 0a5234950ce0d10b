// The five functions of the decoder library, callable by dlopen from C:
// Create, Init once on a file, then Wait and Get in turn until Wait gives 0
// (the end) or -1 (a failure), then Destroy.
#pragma once

#include <cstdint>

extern "C" {

typedef struct PcmDecoderMediaFoundation* PcmDecoderHandle;

// bufferSize: bytes of the PCM buffer, at least 131072. Null when memory
// runs out.
PcmDecoderHandle CreatePcmDecoder(int reserved, int bufferSize);
// path: NUL-terminated UTF-16; startSeconds: where the PCM starts, not
// negative. True when decoding has started.
bool InitPcmDecoder(PcmDecoderHandle handle, const char16_t* path, int startSeconds);
// 1 a piece of PCM is in the buffer, 0 the end, -1 a failure.
int WaitForPcmDecoderUpdate(PcmDecoderHandle handle);
// The buffer; *count receives the number of 16-bit values in it.
const int16_t* GetPcmDecoderBuffer(PcmDecoderHandle handle, int* count);
// Null is allowed. Stops a decoding that still runs.
void DestroyPcmDecoder(PcmDecoderHandle handle);
}
