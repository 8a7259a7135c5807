// The local user's flight: mouse look and the ping click, movement on the integer grid, the
// drawn position gliding after it, and the one "POS" report of every free-flight frame.
#include "world/flight.h"

#include <cmath>    // sin, cos, pow, sqrt, trunc, fabs
#include <cstdint>  // INT32_MAX, INT32_MIN

#include <raylib.h>  // IsCursorHidden, GetMouseDelta, IsMouseButtonPressed, IsKeyDown

#include "core/game_state.h"
#include "net/protocol.h"

namespace {

constexpr float SPEED = 8.0f;               // world units per second, in every direction
constexpr float MOUSE_SENSITIVITY = 0.002f; // radians per pixel, both axes
constexpr float PITCH_LIMIT = 1.4f;         // radians above or below the horizon
constexpr float PING_COOLDOWN = 1.0f;       // seconds from one ping to the next
constexpr float SMOOTHING_BASE = 1e-4f;     // share of the gap still open after one second
constexpr float MIN_WISH_LENGTH = 0.001f;   // below this the keys cancel out

void count_cooldown_down(float dt) {
    gs.ping_cooldown -= dt;
    if (gs.ping_cooldown < 0.0f) gs.ping_cooldown = 0.0f;
}

// Whole steps out of one axis' remainder, all at once: the same as stepping unit by unit, but
// a stalled frame costs no more than a short one. The service may place the user at the edge
// of the integer range; the coordinate then stays there rather than wrap to the far side.
void step_axis(int32_t& coordinate, float& remainder) {
    float whole = std::trunc(remainder);  // toward zero: the remainder keeps its sign
    if (!(std::fabs(whole) >= 1.0f)) return;
    remainder -= whole;
    constexpr float REACH = 4294967296.0f;  // wider than the whole range, so never cut short
    if (whole > REACH) whole = REACH;
    if (whole < -REACH) whole = -REACH;
    int64_t moved = static_cast<int64_t>(coordinate) + static_cast<int64_t>(whole);
    if (moved > INT32_MAX) moved = INT32_MAX;
    if (moved < INT32_MIN) moved = INT32_MIN;
    coordinate = static_cast<int32_t>(moved);
}

float glide(float drawn, int32_t grid, float k) {
    return drawn + (static_cast<float>(grid) - drawn) * k;
}

}  // namespace

void flight_mouse(float dt) {
    if (!IsCursorHidden()) {
        count_cooldown_down(dt);
        return;
    }
    Vector2 delta = GetMouseDelta();
    gs.local.yaw -= delta.x * MOUSE_SENSITIVITY;  // right turns right
    float pitch = gs.local.pitch - delta.y * MOUSE_SENSITIVITY;  // down looks down
    if (pitch > PITCH_LIMIT) pitch = PITCH_LIMIT;
    if (pitch < -PITCH_LIMIT) pitch = -PITCH_LIMIT;
    gs.local.pitch = pitch;

    count_cooldown_down(dt);
    // A click during the cooldown is dropped, not kept for later. The cooldown starts even
    // when the line cannot go out, so a lost connection does not turn clicks into a burst.
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && gs.ping_cooldown <= 0.0f) {
        if (gs.connected) send_ping();  // a refused send clears gs.connected
        gs.ping_cooldown = PING_COOLDOWN;
    }
}

void flight_move(float dt) {
    float s = std::sin(gs.local.yaw);
    float c = std::cos(gs.local.yaw);
    float mx = 0.0f, mz = 0.0f, v = 0.0f;
    if (IsKeyDown(KEY_W)) { mx -= s; mz -= c; }
    if (IsKeyDown(KEY_S)) { mx += s; mz += c; }
    if (IsKeyDown(KEY_A)) { mx -= c; mz += s; }
    if (IsKeyDown(KEY_D)) { mx += c; mz -= s; }
    if (IsKeyDown(KEY_SPACE)) v += 1.0f;
    if (IsKeyDown(KEY_LEFT_SHIFT)) v -= 1.0f;

    // One speed in every direction: a diagonal or a climb is no faster than a straight line.
    // The pitch plays no part, so looking down does not steer the user into the ground.
    float length = std::sqrt(mx * mx + mz * mz + v * v);
    if (length > MIN_WISH_LENGTH) {
        mx /= length;
        mz /= length;
        v /= length;
    }
    gs.local.frac_x += mx * SPEED * dt;
    gs.local.frac_z += mz * SPEED * dt;
    gs.local.frac_y += v * SPEED * dt;

    step_axis(gs.local.x, gs.local.frac_x);
    step_axis(gs.local.y, gs.local.frac_y);
    step_axis(gs.local.z, gs.local.frac_z);
}

void flight_smooth(float dt) {
    // 1 - base^dt closes the same share of the gap per second at any frame rate.
    float k = 1.0f - std::pow(SMOOTHING_BASE, dt);
    gs.local.draw_x = glide(gs.local.draw_x, gs.local.x, k);
    gs.local.draw_y = glide(gs.local.draw_y, gs.local.y, k);
    gs.local.draw_z = glide(gs.local.draw_z, gs.local.z, k);
}

bool flight_report_position() {
    return send_position(gs.local.x, gs.local.y, gs.local.z, gs.local.yaw);
}
