// Ambient effects: dust, the own trail, the star sky, flash and fade-in.
#pragma once

#include <cstdint>
#include <raylib.h>  // Color

constexpr int MAX_PARTICLES = 25;
constexpr int MAX_STARS = 150;
constexpr int SELF_TRAIL_POINTS = 4;

struct Particle {
    float x, y, z;     // position, world units
    float vx, vy, vz;  // velocity, units per second
    float life;        // seconds left; 0 or less means free
    float max_life;    // life given at the last spawn, 3..8 s
    float size;        // sphere radius, 0.02..0.07
    float brightness;  // 0.3..0.7
};

struct Star {
    float dir_x, dir_y, dir_z;  // unit direction from the viewer
    float size;                 // 0.1..0.7
    float phase;                // twinkle phase, radians
    float speed;                // twinkle rate, radians per second
};

extern Particle g_particles[MAX_PARTICLES];
extern float g_self_trail_timer;                 // seconds since the last sampling tick
extern int32_t g_self_trail_head;                // index written next, 0..3
extern float g_self_trail_age[SELF_TRAIL_POINTS];  // seconds since each point was laid
extern float g_self_trail_x[SELF_TRAIL_POINTS];
extern float g_self_trail_y[SELF_TRAIL_POINTS];
extern float g_self_trail_z[SELF_TRAIL_POINTS];
extern float g_screen_flash;  // flash strength, 0 = off
extern Color g_flash_color;   // alpha is the flash's full opacity
extern bool g_spawn_fade_active;
extern float g_spawn_fade;    // 1 = black, 0 = clear
extern Star g_stars[MAX_STARS];
extern float g_star_time;     // twinkle clock, seconds
extern bool g_stars_initialized;

// Every effect draws its randomness from the one generator main seeds at start-up (rand):
// a uniform number in [0, 1], and an integer in [0, n) (0 when n is not positive).
float effects_random_unit();
int effects_random_below(int n);

// Fills the star table once per process from the seeded generator.
void make_stars();
// Moves and ages the dust around (cx, cy, cz); a mote that died or strayed farther than 30
// units respawns around it.
void update_particles(float cx, float cy, float cz, float dt);
// Ages the own trail and lays a point at (x, y, z) every 0.08 s once the user has moved.
void update_self_trail(float x, float y, float z, float dt);
// Flash and fade-in decay, after the two simulations.
void decay_flash_and_fade(float dt);

