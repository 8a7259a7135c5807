// The other users between server lines: each glides toward its last reported position, a
// user not heard of for too long is dropped, and supporters leave a short trail.
#include "world/remote_players.h"

#include <cstdint>

#include "core/game_state.h"

namespace {

constexpr float SMOOTHING_RATE = 10.0f;     // share of the gap closed per second, linearly
constexpr float AWAKE_TIMEOUT = 5.0f;       // seconds without a report before a user is dropped
constexpr float ASLEEP_TIMEOUT = 120.0f;    // the same for a user marked asleep
constexpr float TRAIL_TICK = 0.05f;         // seconds between trail samples
constexpr float TRAIL_MIN_MOVE_SQ = 0.01f;  // squared distance that counts as moving
constexpr float TRAIL_FADE_RATE = 2.0f;     // trail strength lost per second standing still

// The share of the gap one frame closes. A frame of 0.1 s or longer lands on the target:
// 10 * dt unbounded would overshoot, and a run of long frames (a dragged or stalled window)
// would swing ever wider.
float smoothing_factor(float dt) {
    float k = SMOOTHING_RATE * dt;
    return k < 1.0f ? k : 1.0f;
}

// The gap between two far-apart floats can exceed the float range; in double it cannot, and a
// result between the two ends always fits back into a float.
float glide(float from, float to, float k) {
    if (k >= 1.0f) return to;
    double gap = static_cast<double>(to) - static_cast<double>(from);
    return static_cast<float>(static_cast<double>(from) + gap * static_cast<double>(k));
}

void smooth(Player& p, float k) {
    p.x = glide(p.x, p.target_x, k);
    p.y = glide(p.y, p.target_y, k);
    p.z = glide(p.z, p.target_z, k);
}

void take_trail_sample(Player& p) {
    p.trail_x[p.trail_head] = p.x;
    p.trail_y[p.trail_head] = p.y;
    p.trail_z[p.trail_head] = p.z;
    p.trail_head = (p.trail_head + 1) % TRAIL_POINTS;
}

void remember_sample_position(Player& p) {
    p.last_sample_x = p.x;
    p.last_sample_y = p.y;
    p.last_sample_z = p.z;
}

// A moving supporter lays a sample at most every tick; one standing still lets the trail
// fade. Between ticks a moving supporter's trail keeps its strength.
void trail_tick(Player& p, float dt) {
    float dx = p.x - p.last_sample_x;
    float dy = p.y - p.last_sample_y;
    float dz = p.z - p.last_sample_z;
    bool moved = dx * dx + dy * dy + dz * dz > TRAIL_MIN_MOVE_SQ;
    p.trail_timer += dt;
    if (p.trail_timer >= TRAIL_TICK) {
        p.trail_timer = 0.0f;
        remember_sample_position(p);
        if (moved) {
            take_trail_sample(p);
            p.trail_strength = 1.0f;
            return;
        }
    } else if (moved) {
        return;
    }
    if (p.trail_strength > 0.0f) {
        p.trail_strength -= TRAIL_FADE_RATE * dt;
        if (p.trail_strength < 0.0f) p.trail_strength = 0.0f;
    }
}

float timeout_of(const Player& p) {
    return (p.flags & FLAG_ASLEEP) != 0 ? ASLEEP_TIMEOUT : AWAKE_TIMEOUT;
}

}  // namespace

void remote_players_full_step(float dt) {
    float k = smoothing_factor(dt);
    int32_t n = gs.player_count;
    int32_t i = 0;
    while (i < n) {
        Player& p = gs.players[i];
        p.idle_time += dt;
        if (p.idle_time > timeout_of(p)) {
            // The last user fills the gap and is handled in this same pass, in this slot.
            n -= 1;
            if (i < n) p = gs.players[n];
            continue;
        }
        smooth(p, k);
        if ((p.flags & FLAG_SUPPORTER) != 0) trail_tick(p, dt);
        i += 1;
    }
    gs.player_count = n;
}

void remote_players_smooth_step(float dt) {
    float k = smoothing_factor(dt);
    for (int32_t i = 0; i < gs.player_count; ++i) smooth(gs.players[i], k);
}
