// Windows' audio back end reports nothing on its own: there is nothing to silence.
#include "audio/quiet_backend.h"

void silence_audio_backend() {}
