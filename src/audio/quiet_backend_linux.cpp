// raylib's audio back end loads ALSA at run time. Loading the same library first and giving
// it a silent error handler keeps its messages ("cannot find card '0'", ...) off standard
// error; the back end then shares that library instance and its handler.
#include "audio/quiet_backend.h"

#include <dlfcn.h>  // dlopen, dlsym

namespace {

using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
using SetErrorHandler = int (*)(AlsaErrorHandler);

void discard_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_audio_backend() {
    // Kept loaded for the life of the process, so the handler stays in place.
    static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    auto set_handler = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(discard_alsa_message);
}
