// Placeholder for Windows, whose sound system prints nothing of its own: nothing to silence.
#include "audio/quiet_backend.h"

void silence_audio_backend() {}
