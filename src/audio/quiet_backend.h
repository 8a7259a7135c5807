// Keeps the sound system's own diagnostics off the terminal.
#pragma once

// The ALSA library prints to standard error when no device exists; the client prints
// nothing. Installs a silent error handler in the process's ALSA library, if it is present,
// before the audio device opens. Safe to call more than once.
void silence_audio_backend();
