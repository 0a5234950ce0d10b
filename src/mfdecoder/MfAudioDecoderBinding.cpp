/*
 * Loads the decoder library once and fills a table with its five functions. BindLibrary runs the
 * attempt under a once flag and keeps its result. Functions hands out the table, which stays all
 * null unless every lookup succeeded.
 */
#include "mfdecoder/MfAudioDecoderBinding.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "foundation/TpnLog.h"
#include "platform/ExecutablePath.h"

namespace {

MfAudioDecoderFunctions g_functions;
bool g_bound = false;

template <class Function>
Function find(void* library, const char* name) {
    // dlsym gives null for a name the library does not export.
    return reinterpret_cast<Function>(dlsym(library, name));
}

bool bind() {
    const std::string program = ExecutablePath("");
    // Keeps the folder with its trailing '/'. A path without any '/' gives an empty folder,
    // leaving the bare library name to the loader's search.
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    // RTLD_NOW resolves the library's own dependencies at load, so a missing one fails here rather
    // than at a first call.
    void* library = dlopen((folder + MfAudioDecoderBinding::kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        TPN_LOG(TPN_ERROR, "Unable to load %s: %s", MfAudioDecoderBinding::kLibraryName, dlerror());
        return false;
    }
    auto _createPcmDecoder_proc = find<decltype(g_functions.create)>(library, "CreatePcmDecoder");
    auto _destroyPcmDecoder_proc = find<decltype(g_functions.destroy)>(library, "DestroyPcmDecoder");
    auto _initPcmDecoder_proc = find<decltype(g_functions.init)>(library, "InitPcmDecoder");
    auto _waitForPcmDecoderUpdate_proc = find<decltype(g_functions.waitForUpdate)>(library, "WaitForPcmDecoderUpdate");
    auto _getPcmDecoderBuffer_proc = find<decltype(g_functions.getBuffer)>(library, "GetPcmDecoderBuffer");
    // A partial set is refused: the library is unloaded and the table is left null.
    if (!(_createPcmDecoder_proc && _destroyPcmDecoder_proc && _initPcmDecoder_proc &&
          _waitForPcmDecoderUpdate_proc && _getPcmDecoderBuffer_proc)) {
        TPN_ASSERT(_createPcmDecoder_proc && _destroyPcmDecoder_proc && _initPcmDecoder_proc && _waitForPcmDecoderUpdate_proc && _getPcmDecoderBuffer_proc);
        dlclose(library);
        return false;
    }
    // The library stays loaded for the life of the process.
    g_functions = {_createPcmDecoder_proc, _destroyPcmDecoder_proc, _initPcmDecoder_proc,
                   _waitForPcmDecoderUpdate_proc, _getPcmDecoderBuffer_proc};
    return true;
}

} // namespace

bool MfAudioDecoderBinding::BindLibrary() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait for the single attempt. g_bound is written
    // inside it, so every later caller sees that one result.
    std::call_once(once, [] { g_bound = bind(); });
    return g_bound;
}

const MfAudioDecoderFunctions& MfAudioDecoderBinding::Functions() { return g_functions; }
