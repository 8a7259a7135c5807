// The background gradient, the frame camera and the 3D pass of the world frame.
#include "render/scene.h"

#include <algorithm>  // std::max
#include <cmath>      // sinf, cosf, sqrtf, fabsf

#include "audio/drone.h"
#include "core/game_state.h"
#include "render/draw_math.h"
#include "render/fast_draw.h"

namespace {

constexpr float TWO_PI = 6.2831853f;
// Each axis line is centred on the eye's own coordinate along that axis, so it reaches this far
// around the viewer wherever the viewer is.
constexpr float AXIS_REACH = 5000.0f;  // each axis reaches this far to either side of the eye
constexpr float NEAR_DISTANCE = 40.0f;  // users closer than this are drawn at full strength
constexpr float FADE_SPAN = 40.0f;      // and fade out over the next 40 units
// The pings' age is divided by this, so v runs from 0 toward 1 over 0.6 seconds.
constexpr float PING_LIFETIME = 0.6f;
constexpr int RING_SEGMENTS = 32;

float distance(Vector3 a, Vector3 b) { return std::sqrt(v3_length_sq(v3_sub(a, b))); }

// A supporter's trail, newest point first; not faded by distance.
void draw_trail(const Player& p) {
    // The negated test also skips a strength that is not a number.
    if (!(p.trail_strength > 0.01f)) return;
    for (int k = 0; k < TRAIL_POINTS; k++) {
        // Walks backward from the slot just before trail_head. The outer add-and-modulo keeps the
        // index non-negative, since % on a negative number is negative in C++: with trail_head 0
        // and k 0, the index is TRAIL_POINTS - 1.
        int idx = ((p.trail_head - 1 - k) % TRAIL_POINTS + TRAIL_POINTS) % TRAIL_POINTS;
        Vector3 at = {p.trail_x[idx], p.trail_y[idx], p.trail_z[idx]};
        // A point at exactly the origin is treated as unwritten and skipped.
        if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f) continue;  // never written
        // The fade depends on k: k = 0 gives 0.889 (alpha 35 at full strength, radius 0.328), and
        // k = 8 gives 0, which is skipped.
        float f = 1.0f - static_cast<float>(k + 1) / 9.0f;
        int alpha = trunc_int(f * 40.0f * p.trail_strength);
        if (alpha <= 0) continue;
        scene_sphere(at, (0.4f * f + 0.3f) * 0.5f, Color{255, 200, 50, channel(static_cast<float>(alpha))});
    }
}

void draw_ring(Vector3 centre, float radius, float height, Color color) {
    // A horizontal circle in the x-z plane at an absolute height, made of 32 segments; segment k
    // runs from angle k-1 to angle k.
    for (int k = 1; k <= RING_SEGMENTS; k++) {
        float a0 = TWO_PI * static_cast<float>(k - 1) / RING_SEGMENTS;
        float a1 = TWO_PI * static_cast<float>(k) / RING_SEGMENTS;
        scene_line({centre.x + radius * std::cos(a0), height, centre.z + radius * std::sin(a0)},
                   {centre.x + radius * std::cos(a1), height, centre.z + radius * std::sin(a1)}, color);
    }
}

}  // namespace

Color gradient_color(int j, int h) {
    float half = static_cast<float>(h) * 0.5f;
    // e is 0 at the middle row and 1 at the top and bottom rows. For h = 600 and j = 150, e = 0.5,
    // which gives (8, 8, 13); the middle row is (10, 10, 16).
    float e = std::fabs(static_cast<float>(j) - half) / half;
    return Color{channel(std::max(5.0f, static_cast<float>(trunc_int(10.0f - 4.0f * e)))),
                 channel(std::max(6.0f, static_cast<float>(trunc_int(10.0f - 3.0f * e)))),
                 channel(std::max(8.0f, static_cast<float>(trunc_int(16.0f - 6.0f * e)))), 255};
}

void draw_background(int w, int h) {
    // When the cached texture path draws the gradient, the per-row lines are skipped.
    if (background_from_texture(w, h)) return;
    for (int j = 0; j < h; j++) DrawLine(0, j, w, j, gradient_color(j, h));
}

Camera3D frame_camera(float t) {
    const LocalPlayer& me = gs.local;
    Vector3 eye = {me.draw_x, me.draw_y, me.draw_z};
    Vector3 forward = {-std::sin(me.yaw) * std::cos(me.pitch), std::sin(me.pitch),
                       -std::cos(me.yaw) * std::cos(me.pitch)};
    // The sway shifts only the target, which sits one unit ahead. It moves at most about 0.0023 in
    // x and 0.0015 in y, so it tilts the view only slightly.
    Vector3 sway = {0.0015f * std::sin(0.3f * t) + 0.0008f * std::sin(0.7f * t),
                    0.001f * std::cos(0.4f * t) + 0.0005f * std::cos(0.9f * t), 0.0f};
    Camera3D camera{};
    camera.position = eye;
    camera.target = {eye.x + forward.x + sway.x, eye.y + forward.y + sway.y, eye.z + forward.z + sway.z};
    camera.up = {0.0f, 1.0f, 0.0f};
    // The vertical field of view is 70 degrees.
    camera.fovy = 70.0f;
    camera.projection = CAMERA_PERSPECTIVE;
    return camera;
}

void draw_axes_and_origin(const Camera3D& camera) {
    Vector3 c = camera.position;
    scene_line({c.x - AXIS_REACH, 0, 0}, {c.x + AXIS_REACH, 0, 0}, Color{70, 45, 50, 255});
    scene_line({0, c.y - AXIS_REACH, 0}, {0, c.y + AXIS_REACH, 0}, Color{45, 65, 50, 255});
    scene_line({0, 0, c.z - AXIS_REACH}, {0, 0, c.z + AXIS_REACH}, Color{50, 55, 75, 255});
    scene_sphere({0, 0, 0}, 0.5f, Color{120, 115, 110, 255});
}

void draw_users(const Camera3D& camera) {
    // Relaxed atomic read of the shared audio clock, which drives the sleepers' pulse.
    float clock = g_audio_time.load(std::memory_order_relaxed);
    for (int i = 0; i < gs.player_count; i++) {
        const Player& p = gs.players[i];
        Vector3 at = {p.x, p.y, p.z};
        float d = distance(camera.position, at);
        bool far = d > NEAR_DISTANCE;
        // max() with 0 first: a distance that is not a number fades the user out.
        float w = far ? std::max(0.0f, 1.0f - (d - NEAR_DISTANCE) / FADE_SPAN) : 1.0f;
        if (!(w >= 0.0f)) w = 0.0f;
        if (p.flags & FLAG_ASLEEP) {
            // The pulse runs from 0.2 to 1.0, with a phase offset by x so sleepers at different
            // places do not pulse together.
            float pulse = std::sin(0.8f * clock + 0.1f * at.x) * 0.4f + 0.6f;
            float a = far ? 20.0f * w : 20.0f;
            scene_sphere(at, 0.75f, Color{60, 60, 100, channel(pulse * a)});
            float k = far ? 0.25f * w : 0.25f;
            // Brightness of the bluish core; for a near sleeper at full pulse this is trunc(63.75)
            // = 63.
            int b = trunc_int(255.0f * k * pulse);
            float bf = static_cast<float>(b);
            scene_sphere(at, 0.4f, Color{channel(0.6f * bf), channel(0.6f * bf), channel(bf), 255});
        } else if (p.flags & FLAG_SUPPORTER) {
            draw_trail(p);
            scene_sphere(at, 1.0f, Color{255, 180, 30, far ? channel(40.0f * w) : static_cast<unsigned char>(40)});
            // Far supporters dim toward black while staying opaque, rather than turning
            // transparent.
            Color core = far ? Color{channel(255.0f * w), channel(215.0f * w), channel(100.0f * w), 255}
                             : Color{255, 215, 100, 255};
            scene_sphere(at, 0.5f, core);
        } else {
            unsigned char v = far ? channel(255.0f * w) : static_cast<unsigned char>(255);
            scene_sphere(at, 0.5f, Color{v, v, v, 255});
        }
    }
}

void draw_pings() {
    for (const PingPulse& ping : gs.pings) {
        if (!ping.active) continue;
        Vector3 at = {ping.x, ping.y, ping.z};
        float v = ping.age / PING_LIFETIME;
        float w = 1.0f - v;
        // Colours fade with w, w squared and w cubed, so the line fades fastest. At v = 0.5 the
        // gold sphere's red is 63, the line's red 31, and the ring's red 127.
        float w2 = w * w, w3 = w2 * w;
        bool gold = (ping.flags & FLAG_SUPPORTER) != 0;

        Color sphere_color, line_color, ring_color;
        if (gold) {
            sphere_color = {channel(255 * w2), channel(215 * w2), channel(100 * w2), 255};
            line_color = {channel(255 * w3), channel(200 * w3), channel(80 * w3), 255};
            ring_color = {channel(255 * w), channel(180 * w), channel(60 * w), 255};
        } else {
            unsigned char g = channel(255 * w2);
            sphere_color = {g, g, g, 255};
            int gl = trunc_int(180 * w3);
            line_color = {channel(static_cast<float>(gl)), channel(static_cast<float>(gl)),
                          channel(1.2f * static_cast<float>(gl)), 255};
            int gr = trunc_int(120 * w);
            ring_color = {channel(static_cast<float>(gr)), channel(static_cast<float>(gr)),
                          channel(1.3f * static_cast<float>(gr)), 255};
        }

        // The sphere grows from radius 0.5 to 0.75, the vertical line's half-height from 3 to 8,
        // and the rings' radius from 0 to 8.
        scene_sphere(at, (0.5f * v + 1.0f) * 0.5f, sphere_color);
        float h = 5.0f * v + 3.0f;
        scene_line({at.x, at.y - h, at.z}, {at.x, at.y + h, at.z}, line_color);
        float r = 8.0f * v;
        const float offsets[3] = {0.0f, -0.3f, 0.3f};
        // Three rings: one at the ping's height and two offset by 0.3 * (1 + 2v), so they spread
        // from ±0.3 to ±0.9.
        for (float o : offsets) draw_ring(at, r, at.y + o * (2.0f * v + 1.0f), ring_color);
    }
}
