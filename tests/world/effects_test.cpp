// The ambient effects' simulation: dust around the viewer, the own trail, the star table,
// and the decay of the flash and the fade-in.
#include <cmath>
#include <cstdlib>  // srand

#include <gtest/gtest.h>

#include "world/effects.h"

namespace {

constexpr float TWO_PI = 6.2831853f;

class Effects : public ::testing::Test {
protected:
    void SetUp() override {
        srand(1234);
        for (Particle& p : g_particles) p = Particle{};
        g_self_trail_timer = 0.0f;
        g_self_trail_head = 0;
        for (int i = 0; i < SELF_TRAIL_POINTS; ++i) {
            g_self_trail_age[i] = g_self_trail_x[i] = g_self_trail_y[i] = g_self_trail_z[i] = 0.0f;
        }
        g_screen_flash = 0.0f;
        g_spawn_fade_active = false;
        g_spawn_fade = 0.0f;
    }
};

// A freshly spawned mote lies in the 30 x 15 x 30 box around the centre, with a drift, life,
// size and brightness from their ranges.
void expect_spawned_around(const Particle& p, float cx, float cy, float cz) {
    EXPECT_LE(std::fabs(p.x - cx), 15.0f);
    EXPECT_LE(std::fabs(p.y - cy), 7.5f);
    EXPECT_LE(std::fabs(p.z - cz), 15.0f);
    EXPECT_LE(std::fabs(p.vx), 0.15f);
    EXPECT_LE(std::fabs(p.vy), 0.05f);
    EXPECT_LE(std::fabs(p.vz), 0.15f);
    EXPECT_GE(p.life, 3.0f);
    EXPECT_LE(p.life, 8.0f);
    EXPECT_EQ(p.life, p.max_life);
    EXPECT_GE(p.size, 0.02f);
    EXPECT_LE(p.size, 0.07f);
    EXPECT_GE(p.brightness, 0.3f);
    EXPECT_LE(p.brightness, 0.7f);
}

// ---- Dust ---------------------------------------------------------------------------------

// In the first world frame every mote spawns around the viewer, and they are not all alike.
TEST_F(Effects, AllDustSpawnsAroundTheViewerInTheFirstFrame) {
    update_particles(100.0f, -20.0f, 5.0f, 1.0f / 60.0f);
    for (const Particle& p : g_particles) expect_spawned_around(p, 100.0f, -20.0f, 5.0f);
    int distinct = 0;
    for (int i = 1; i < MAX_PARTICLES; ++i) distinct += g_particles[i].x != g_particles[0].x;
    EXPECT_GT(distinct, MAX_PARTICLES / 2);
}

// A living mote drifts and ages; it respawns once its life is over or it strays beyond 30
// units of the centre (exactly 30 stays).
TEST_F(Effects, DustDriftsAndRespawnsWhenDeadOrAstray) {
    const struct {
        const char* name;
        Particle before;
        float dt;
        bool respawns;
    } cases[] = {
        {"drifting", {1, 2, 3, 0.5f, -0.25f, 1, 4, 6, 0.05f, 0.5f}, 0.5f, false},
        {"exactly 30 away", {30, 0, 0, 0, 0, 0, 4, 6, 0.05f, 0.5f}, 0.25f, false},
        {"just beyond 30", {30.01f, 0, 0, 0, 0, 0, 4, 6, 0.05f, 0.5f}, 0.25f, true},
        {"drifting out", {0, 0, 29.9f, 0, 0, 1, 4, 6, 0.05f, 0.5f}, 0.25f, true},
        {"diagonally beyond", {18, 18, 18, 0, 0, 0, 4, 6, 0.05f, 0.5f}, 0.25f, true},
        {"life ends", {1, 1, 1, 0, 0, 0, 0.25f, 6, 0.05f, 0.5f}, 0.25f, true},
        {"life ends far away", {500, 0, 0, 0, 0, 0, 0.1f, 6, 0.05f, 0.5f}, 0.25f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Particle& p : g_particles) p = Particle{0, 0, 0, 0, 0, 0, 100, 100, 0.05f, 0.5f};
        g_particles[7] = c.before;
        update_particles(0.0f, 0.0f, 0.0f, c.dt);
        const Particle& p = g_particles[7];
        if (c.respawns) {
            expect_spawned_around(p, 0.0f, 0.0f, 0.0f);
        } else {
            EXPECT_EQ(p.x, c.before.x + c.before.vx * c.dt);
            EXPECT_EQ(p.y, c.before.y + c.before.vy * c.dt);
            EXPECT_EQ(p.z, c.before.z + c.before.vz * c.dt);
            EXPECT_EQ(p.life, c.before.life - c.dt);
            EXPECT_EQ(p.max_life, c.before.max_life);
        }
        EXPECT_EQ(g_particles[6].life, 100.0f - c.dt);  // the others only age
    }
}

// ---- The own trail ------------------------------------------------------------------------

// A point every 0.08 s once the user has moved more than sqrt(0.1) from the last one (the
// unused slots count as the origin); the sampling timer restarts at every tick either way.
TEST_F(Effects, TheOwnTrailLaysAPointPerTickWhileMoving) {
    const float dt = 0.0625f;  // ticks at the second frame of each pair
    update_self_trail(0.0f, 0.3f, 0.0f, dt);
    update_self_trail(0.0f, 0.3f, 0.0f, dt);  // tick: 0.09 from the origin, not enough
    EXPECT_EQ(g_self_trail_head, 0);
    EXPECT_EQ(g_self_trail_timer, 0.0f);

    update_self_trail(0.0f, 0.32f, 0.0f, dt);
    update_self_trail(0.0f, 0.32f, 0.0f, dt);  // tick: 0.1024 away
    EXPECT_EQ(g_self_trail_head, 1);
    EXPECT_EQ(g_self_trail_y[0], 0.32f);
    EXPECT_EQ(g_self_trail_age[0], 0.0f);
    EXPECT_EQ(g_self_trail_age[1], 4 * dt);  // the unused slots age too

    update_self_trail(0.0f, 0.6f, 0.0f, dt);
    update_self_trail(0.0f, 0.6f, 0.0f, dt);  // tick: 0.0784 from the last point
    EXPECT_EQ(g_self_trail_head, 1);
    EXPECT_EQ(g_self_trail_age[0], 2 * dt);

    // Moving on, the ring wraps and the oldest point gives way.
    for (int i = 1; i <= 4; ++i) {
        update_self_trail(static_cast<float>(i), 0.0f, 0.0f, dt);
        update_self_trail(static_cast<float>(i), 0.0f, 0.0f, dt);
    }
    EXPECT_EQ(g_self_trail_head, 1);
    EXPECT_EQ(g_self_trail_x[0], 4.0f);
    EXPECT_EQ(g_self_trail_x[3], 3.0f);
    EXPECT_EQ(g_self_trail_age[0], 0.0f);
    EXPECT_EQ(g_self_trail_age[1], 6 * dt);
}

// A user standing on the spot lays nothing after the first point.
TEST_F(Effects, TheOwnTrailLaysNothingWhileStandingStill) {
    for (int i = 0; i < 40; ++i) update_self_trail(5.0f, 5.0f, 5.0f, 1.0f / 60.0f);
    EXPECT_EQ(g_self_trail_head, 1);
    EXPECT_EQ(g_self_trail_x[0], 5.0f);
}

// ---- Stars --------------------------------------------------------------------------------

TEST_F(Effects, StarsAreUnitDirectionsWithSizesPhasesAndSpeedsInRange) {
    g_stars_initialized = false;
    make_stars();
    EXPECT_TRUE(g_stars_initialized);
    int wide = 0, below = 0;
    for (const Star& s : g_stars) {
        EXPECT_NEAR(s.dir_x * s.dir_x + s.dir_y * s.dir_y + s.dir_z * s.dir_z, 1.0f, 1e-5f);
        EXPECT_GE(s.size, 0.1f);
        EXPECT_LE(s.size, 0.7f);
        EXPECT_GE(s.phase, 0.0f);
        EXPECT_LE(s.phase, TWO_PI);
        EXPECT_GE(s.speed, 0.3f);
        EXPECT_LE(s.speed, 1.8f);
        wide += s.size > 0.5f;
        below += s.dir_y < 0.0f;
    }
    // The square favours small stars: about a quarter are drawn wide. And the sky surrounds
    // the viewer: some stars lie below the horizon, some above.
    EXPECT_GT(wide, 10);
    EXPECT_LT(wide, 75);
    EXPECT_GT(below, 30);
    EXPECT_LT(below, 120);
}

// ---- Flash and fade-in --------------------------------------------------------------------

TEST_F(Effects, FlashAndFadeDecayToZeroAndStop) {
    const struct {
        float flash_before, dt, flash_after;
    } flashes[] = {
        {0.3f, 0.0625f, 0.3f - 0.1875f},
        {0.25f, 0.125f, 0.0f},  // floors at 0
        {0.0f, 0.125f, 0.0f},
    };
    for (const auto& c : flashes) {
        g_screen_flash = c.flash_before;
        decay_flash_and_fade(c.dt);
        EXPECT_FLOAT_EQ(g_screen_flash, c.flash_after) << c.flash_before;
    }

    // From 1.0 the fade clears in 1.25 s; landing exactly on 0 ends it.
    g_spawn_fade_active = true;
    g_spawn_fade = 1.0f;
    for (int i = 0; i < 3; ++i) decay_flash_and_fade(0.3125f);
    EXPECT_EQ(g_spawn_fade, 0.25f);
    EXPECT_TRUE(g_spawn_fade_active);
    decay_flash_and_fade(0.3125f);
    EXPECT_EQ(g_spawn_fade, 0.0f);
    EXPECT_FALSE(g_spawn_fade_active);

    // Overshooting also ends at 0; an inactive fade does not move.
    g_spawn_fade_active = true;
    g_spawn_fade = 0.1f;
    decay_flash_and_fade(1.0f);
    EXPECT_EQ(g_spawn_fade, 0.0f);
    EXPECT_FALSE(g_spawn_fade_active);
    g_spawn_fade = 0.5f;
    decay_flash_and_fade(1.0f);
    EXPECT_EQ(g_spawn_fade, 0.5f);
}

}  // namespace
