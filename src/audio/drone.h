// The ambient drone: an endless chord synthesised sample by sample on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <raylib.h>  // AudioStream

constexpr int DRONE_SAMPLE_RATE = 44100;

extern AudioStream g_ambient_stream;
// The synthesis clock in seconds, written by the audio callback, read by the main thread.
extern std::atomic<float> g_audio_time;

// The stream's fill function: frames stereo frames of signed 16-bit samples into buffer.
void ambient_audio_callback(void* buffer, unsigned int frames);

// The synthesis clock: frames produced so far. The time of frame k is exactly k / 44100 s.
struct DroneClock {
    uint64_t frames;
};

// The sample of frame k counted from start-up.
int16_t drone_sample(uint64_t frame);

// Writes frames stereo frames from the clock's position on, advances it, and publishes the
// new time in g_audio_time. The audio callback runs this on the process's one clock.
void drone_fill(DroneClock& clock, int16_t* out, unsigned int frames);
