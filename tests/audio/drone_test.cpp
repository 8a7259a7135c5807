// The drone's samples and its clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/drone.h"

namespace {

// The chord written out independently, in long double, to check the synthesiser against.
int reference_sample(uint64_t frame) {
    const long double pi2 = 6.283185307179586476925L;
    const long double t = static_cast<long double>(frame) / 44100.0L;
    auto partial = [&](long double f) { return std::sin(pi2 * f * t); };
    const long double m = (0.5L * std::sin(0.1L * t) + 0.5L) * (0.15L * partial(110.0L)) +
                          0.25L * partial(55.0L) +
                          (0.5L * std::sin(0.07L * t + 1.0L) + 0.5L) * (0.12L * partial(146.83L)) +
                          (0.5L * std::sin(0.13L * t + 2.0L) + 0.5L) * (0.1L * partial(164.81L)) +
                          (0.5L * std::sin(0.23L * t) + 0.5L) * (0.04L * partial(440.0L));
    if (m > 0.8L) return 26213;
    return static_cast<int>((m < -0.8L ? -0.8L : m) * 32767.0L);
}

std::vector<int16_t> fill(DroneClock& clock, unsigned frames) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    drone_fill(clock, out.data(), frames);
    return out;
}

}  // namespace

TEST(Drone, FirstFrameIsSilentInBothChannels) {
    DroneClock clock{0};
    std::vector<int16_t> out = fill(clock, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(Drone, ZeroFramesWritesNothingAndKeepsTheClock) {
    DroneClock clock{1234};
    g_audio_time.store(42.0f);
    int16_t guard[2] = {7, 7};
    drone_fill(clock, guard, 0);
    EXPECT_EQ(clock.frames, 1234u);
    EXPECT_EQ(g_audio_time.load(), 42.0f);
    EXPECT_EQ(guard[0], 7);
    EXPECT_EQ(guard[1], 7);
}

// Ten seconds in callback-sized chunks of uneven length: the channels agree, the samples stay
// within the limit, and every sample is the chord at its exact frame time.
TEST(Drone, TenSecondsMatchTheChordFrameByFrame) {
    DroneClock clock{0};
    const unsigned chunks[] = {1, 511, 1024, 4410, 333};
    uint64_t frame = 0;
    int worst = 0;
    while (frame < 441000) {
        for (unsigned n : chunks) {
            std::vector<int16_t> out = fill(clock, n);
            for (unsigned i = 0; i < n; i++, frame++) {
                ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << frame;
                ASSERT_LE(std::abs(out[2 * i]), 26213) << "frame " << frame;
                worst = std::max(worst, std::abs(out[2 * i] - reference_sample(frame)));
            }
        }
    }
    EXPECT_EQ(clock.frames, frame);
    EXPECT_LE(worst, 1);  // double against long double may differ at a truncation boundary
}

TEST(Drone, OneSecondIsExactly44100FramesAndTheClockReadsOne) {
    DroneClock clock{0};
    for (int i = 0; i < 100; i++) fill(clock, 441);
    EXPECT_EQ(clock.frames, 44100u);
    EXPECT_EQ(g_audio_time.load(), 1.0f);
}

// A clock that is counted, not summed, has no drift: after 10^9 frames (more than six hours)
// the samples are still the chord at the exact frame time, and the published time is exact.
TEST(Drone, NoDriftAfterOneBillionFrames) {
    const uint64_t billion = 1000000000;
    DroneClock clock{billion - 4096};
    std::vector<int16_t> out = fill(clock, 4097);
    for (unsigned i = 0; i < 4097; i++) {
        ASSERT_NEAR(out[2 * i], reference_sample(billion - 4096 + i), 1) << "frame offset " << i;
    }
    EXPECT_EQ(out[2 * 4096], drone_sample(billion));
    EXPECT_EQ(clock.frames, billion + 1);
    EXPECT_EQ(g_audio_time.load(), static_cast<float>((billion + 1) / 44100.0));
}

TEST(Drone, CallbackRunsTheProcessClockFromZero) {
    // Each test runs in its own process under ctest, so this is the clock's first use.
    std::vector<int16_t> out(2 * 44100);
    ambient_audio_callback(out.data(), 22050);
    ambient_audio_callback(out.data() + 44100, 22050);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(g_audio_time.load(), 1.0f);
    EXPECT_EQ(out[2 * 44099], drone_sample(44099));
}
