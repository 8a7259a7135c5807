// The ambient drone: a low A with its octave, a fourth and a fifth above the octave and a faint
// high A, the upper four swelling under their own slow oscillators. Runs on the audio thread.
#include "audio/drone.h"

#include <cmath>  // sin

AudioStream g_ambient_stream;
std::atomic<float> g_audio_time{0.0f};

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Only the audio thread touches it. The time is derived from the frame count each frame
// (k / 44100) instead of being summed, so the pitch never drifts however long the program runs.
DroneClock g_drone_clock;

}  // namespace

int16_t drone_sample(uint64_t frame) {
    const double t = static_cast<double>(frame) / DRONE_SAMPLE_RATE;

    const double a = std::sin(TWO_PI * 55.0 * t);
    const double b = std::sin(TWO_PI * 110.0 * t);
    const double c = std::sin(TWO_PI * 146.83 * t);
    const double d = std::sin(TWO_PI * 164.81 * t);
    const double e = std::sin(TWO_PI * 440.0 * t);

    const double sb = 0.5 * std::sin(0.1 * t) + 0.5;
    const double sc = 0.5 * std::sin(0.07 * t + 1.0) + 0.5;
    const double sd = 0.5 * std::sin(0.13 * t + 2.0) + 0.5;
    const double se = 0.5 * std::sin(0.23 * t) + 0.5;

    const double m = sb * (0.15 * b) + 0.25 * a + sc * (0.12 * c) + sd * (0.1 * d) + se * (0.04 * e);
    if (m > 0.8) return 26213;
    return static_cast<int16_t>((m < -0.8 ? -0.8 : m) * 32767.0);
}

void drone_fill(DroneClock& clock, int16_t* out, unsigned int frames) {
    if (frames == 0) return;
    for (unsigned int i = 0; i < frames; i++) {
        const int16_t s = drone_sample(clock.frames);
        out[2 * i] = s;      // left
        out[2 * i + 1] = s;  // right: the drone is mono
        clock.frames++;
    }
    g_audio_time.store(static_cast<float>(static_cast<double>(clock.frames) / DRONE_SAMPLE_RATE));
}

void ambient_audio_callback(void* buffer, unsigned int frames) {
    drone_fill(g_drone_clock, static_cast<int16_t*>(buffer), frames);
}
