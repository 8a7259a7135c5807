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

// Dust: the box it fills around the viewer, how far it may stray, how it drifts and lives.
constexpr float DUST_SPREAD_XZ = 30.0f;
constexpr float DUST_SPREAD_Y = 15.0f;
constexpr float DUST_MAX_DISTANCE_SQ = 30.0f * 30.0f;
constexpr float DUST_DRIFT_XZ = 0.3f;  // units per second, full range
constexpr float DUST_DRIFT_Y = 0.1f;
constexpr float DUST_LIFE_MIN = 3.0f;  // seconds
constexpr float DUST_LIFE_RANGE = 5.0f;
constexpr float DUST_SIZE_MIN = 0.02f;
constexpr float DUST_SIZE_RANGE = 0.05f;
constexpr float DUST_BRIGHTNESS_MIN = 0.3f;
constexpr float DUST_BRIGHTNESS_RANGE = 0.4f;

constexpr float SELF_TRAIL_TICK = 0.08f;          // seconds between sampling ticks
constexpr float SELF_TRAIL_MIN_MOVE_SQ = 0.1f;    // squared distance to lay a new point

constexpr float FLASH_DECAY = 3.0f;  // strength lost per second
constexpr float FADE_DECAY = 0.8f;   // fade-in cleared per second

// A value centred on 0 spanning range.
float spread(float range) { return (effects_random_unit() - 0.5f) * range; }

void respawn(Particle& p, float cx, float cy, float cz) {
    // One draw each, in this order.
    p.x = cx + spread(DUST_SPREAD_XZ);
    p.y = cy + spread(DUST_SPREAD_Y);
    p.z = cz + spread(DUST_SPREAD_XZ);
    p.vx = spread(DUST_DRIFT_XZ);
    p.vy = spread(DUST_DRIFT_Y);
    p.vz = spread(DUST_DRIFT_XZ);
    p.life = p.max_life = effects_random_unit() * DUST_LIFE_RANGE + DUST_LIFE_MIN;
    p.size = effects_random_unit() * DUST_SIZE_RANGE + DUST_SIZE_MIN;
    p.brightness = effects_random_unit() * DUST_BRIGHTNESS_RANGE + DUST_BRIGHTNESS_MIN;
}

}  // namespace

float effects_random_unit() {
    return static_cast<float>(rand()) / static_cast<float>(RAND_MAX);
}

int effects_random_below(int n) { return n > 0 ? rand() % n : 0; }

void make_stars() {
    for (Star& s : g_stars) {
        float theta = TWO_PI * effects_random_unit();
        float phi = std::acos(2.0f * effects_random_unit() - 1.0f);
        s.dir_x = std::sin(phi) * std::cos(theta);
        s.dir_y = std::sin(phi) * std::sin(theta);
        s.dir_z = std::cos(phi);
        float r = effects_random_unit();
        s.size = r * r * 0.6f + 0.1f;  // the square favours small stars
        s.phase = TWO_PI * effects_random_unit();
        s.speed = 1.5f * effects_random_unit() + 0.3f;
    }
    g_stars_initialized = true;
}

void update_particles(float cx, float cy, float cz, float dt) {
    for (Particle& p : g_particles) {
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.z += p.vz * dt;
        p.life -= dt;
        // Dust the viewer has left behind comes back around the viewer.
        bool stray = false;
        if (p.life > 0.0f) {
            float dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
            stray = dx * dx + dy * dy + dz * dz > DUST_MAX_DISTANCE_SQ;
        }
        if (p.life <= 0.0f || stray) respawn(p, cx, cy, cz);
    }
}

void update_self_trail(float x, float y, float z, float dt) {
    for (float& age : g_self_trail_age) age += dt;
    g_self_trail_timer += dt;
    if (g_self_trail_timer < SELF_TRAIL_TICK) return;
    g_self_trail_timer = 0.0f;
    // A slot never written sits at the origin and counts as the previous point.
    int32_t last = (g_self_trail_head + SELF_TRAIL_POINTS - 1) % SELF_TRAIL_POINTS;
    float dx = x - g_self_trail_x[last];
    float dy = y - g_self_trail_y[last];
    float dz = z - g_self_trail_z[last];
    if (dx * dx + dy * dy + dz * dz <= SELF_TRAIL_MIN_MOVE_SQ) return;
    g_self_trail_x[g_self_trail_head] = x;
    g_self_trail_y[g_self_trail_head] = y;
    g_self_trail_z[g_self_trail_head] = z;
    g_self_trail_age[g_self_trail_head] = 0.0f;
    g_self_trail_head = (g_self_trail_head + 1) % SELF_TRAIL_POINTS;
}

void decay_flash_and_fade(float dt) {
    if (g_screen_flash > 0.0f) {
        g_screen_flash -= FLASH_DECAY * dt;
        if (g_screen_flash < 0.0f) g_screen_flash = 0.0f;
    }
    if (g_spawn_fade_active && g_spawn_fade > 0.0f) {
        g_spawn_fade -= FADE_DECAY * dt;
        if (g_spawn_fade <= 0.0f) {
            g_spawn_fade = 0.0f;
            g_spawn_fade_active = false;
        }
    }
}
