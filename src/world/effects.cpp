// Ambient effects: dust, the own trail, the star sky, the flash and the fade-in.
#include "world/effects.h"

#include <cmath>    // acos, sin, cos
#include <cstdlib>  // rand, RAND_MAX

Particle g_particles[MAX_PARTICLES];
float g_self_trail_timer;
int32_t g_self_trail_head;
float g_self_trail_age[SELF_TRAIL_POINTS];
float g_self_trail_x[SELF_TRAIL_POINTS];
float g_self_trail_y[SELF_TRAIL_POINTS];
float g_self_trail_z[SELF_TRAIL_POINTS];
float g_screen_flash;
Color g_flash_color = {255, 255, 255, 0};
bool g_spawn_fade_active;
float g_spawn_fade;
Star g_stars[MAX_STARS];
float g_star_time;
bool g_stars_initialized;

namespace {

constexpr float TWO_PI = 6.2831853f;

// A uniform number in [0, 1] from the one seeded generator.
float random01() {
    return static_cast<float>(rand()) / static_cast<float>(RAND_MAX);
}

}  // namespace

void make_stars() {
    for (Star& s : g_stars) {
        float theta = TWO_PI * random01();
        float phi = std::acos(2.0f * random01() - 1.0f);
        s.dir_x = std::sin(phi) * std::cos(theta);
        s.dir_y = std::sin(phi) * std::sin(theta);
        s.dir_z = std::cos(phi);
        float r = random01();
        s.size = r * r * 0.6f + 0.1f;  // the square favours small stars
        s.phase = TWO_PI * random01();
        s.speed = 1.5f * random01() + 0.3f;
    }
    g_stars_initialized = true;
}

// The dust, the own trail and the decays arrive with the world's effects; until then the
// world frame calls these and nothing moves.
void update_particles(float, float, float, float) {}
void update_self_trail(float, float, float, float) {}
void decay_flash_and_fade(float) {}
