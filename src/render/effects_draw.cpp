// Drawing of the ambient effects: the own trail and the dust in the 3D pass, the stars as
// screen pixels, and the screen treatment, flash and fade-in over everything.
#include "render/effects_draw.h"

#include <algorithm>  // std::min
#include <cmath>      // sinf
#include <cstdlib>    // rand

#include "render/draw_math.h"
#include "render/fast_draw.h"
#include "world/effects.h"

namespace {

constexpr float TRAIL_LIFETIME = 0.6f;
constexpr float TRAIL_NEAR_SQ = 0.3f;  // a point this close to the eye would block the view
constexpr float STAR_DISTANCE = 400.0f;
constexpr int GRAIN_AREA = 800;        // one grain pixel per this many screen pixels
constexpr int VIGNETTE_BANDS = 6;

}  // namespace

void draw_self_trail(const Camera3D& camera) {
    for (int i = 0; i < SELF_TRAIL_POINTS; i++) {
        Vector3 at = {g_self_trail_x[i], g_self_trail_y[i], g_self_trail_z[i]};
        if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f) continue;  // never laid
        float age = g_self_trail_age[i];
        if (!(age < TRAIL_LIFETIME)) continue;
        if (v3_length_sq(v3_sub(at, camera.position)) < TRAIL_NEAR_SQ) continue;
        float f = 1.0f - age / TRAIL_LIFETIME;
        scene_sphere(at, (0.2f * f + 0.15f) * 0.5f, Color{150, 150, 170, channel(15.0f * f)});
    }
}

void draw_particles() {
    for (const Particle& p : g_particles) {
        if (!(p.life > 0.0f)) continue;
        float f = p.life / p.max_life;
        // Fades in over the first fifth of its life and out over the last fifth.
        float e = f > 0.8f ? (1.0f - f) / 0.2f : (f < 0.2f ? f / 0.2f : 1.0f);
        int t = trunc_int(e * p.brightness * 70.0f);
        if (t <= 7) continue;
        scene_sphere({p.x, p.y, p.z}, p.size,
                     Color{channel(static_cast<float>(t + 15)), channel(static_cast<float>(t + 12)),
                           channel(static_cast<float>(t + 20)), 255});
    }
}

// The sky moves with the viewer and only turns with the view. The projection is used as
// returned: a star behind the eye may land mirrored on the screen, which the sky tolerates.
void draw_stars(const Camera3D& camera, int w, int h) {
    g_star_time += GetFrameTime();
    Vector3 eye = camera.position;
    for (int i = 0; i < MAX_STARS; i++) {
        const Star& s = g_stars[i];
        Vector3 at = {eye.x + STAR_DISTANCE * s.dir_x, eye.y + STAR_DISTANCE * s.dir_y,
                      eye.z + STAR_DISTANCE * s.dir_z};
        Vector2 sp = GetWorldToScreen(at, camera);
        if (!(sp.x >= 0.0f && sp.x <= static_cast<float>(w) && sp.y >= 0.0f && sp.y <= static_cast<float>(h))) {
            continue;
        }
        float twinkle = std::sin(s.phase + s.speed * g_star_time) * 0.4f + 0.6f;
        int v = trunc_int(twinkle * s.size * 140.0f);
        int t3 = i % 3 == 0 ? 15 : 0;
        int t5 = i % 5 == 0 ? 20 : 10;
        int px = trunc_int(sp.x), py = trunc_int(sp.y);
        auto byte = [](int n) { return static_cast<unsigned char>(static_cast<unsigned>(n) & 0xFFu); };
        if (s.size > 0.5f) {
            DrawPixel(px, py, Color{byte(v + 35 + t3), byte(v + 35), byte(v + 50 + t5), 255});
            DrawPixel(px + 1, py, Color{byte(v / 2 + 15), byte(v / 2 + 15), byte(v / 2 + 20), 255});
        } else {
            DrawPixel(px, py, Color{byte(v + 20 + t3), byte(v + 20), byte(v + 30 + t5), 255});
        }
    }
}

void draw_screen_treatment(int w, int h) {
    if (!scan_lines_from_texture(w, h)) {
        for (int y = 0; y < h; y += 3) DrawLine(0, y, w, y, Color{0, 0, 0, 8});
    }

    // Grain: every draw comes from the one seeded generator.
    long long area = static_cast<long long>(w) * h;
    if (w > 0 && h > 0 && area > GRAIN_AREA - 1) {
        long long n = area / GRAIN_AREA;
        for (long long k = 0; k < n; k++) {
            int px = rand() % w;
            int py = rand() % h;
            unsigned char v = static_cast<unsigned char>(rand() % 20);
            DrawPixel(px, py, Color{v, v, v, 15});
        }
    }

    int m = std::min(w, h);
    for (int i = 0; i < VIGNETTE_BANDS; i++) {
        float t = static_cast<float>(i) / VIGNETTE_BANDS;
        Color c = {5, 5, 15, channel(35.0f * t * t)};
        // A clear band blends to exactly what lies under it; the fast way spares its fill.
        if (g_fast_drawing && c.a == 0) continue;
        int th = trunc_int((1.0f - t) * static_cast<float>(m) * 0.25f) / 2;
        DrawRectangle(0, 0, w, th, c);
        DrawRectangle(0, h - th, w, th, c);
        DrawRectangle(0, 0, th, h, c);
        DrawRectangle(w - th, 0, th, h, c);
    }
}

void draw_flash_and_fade(int w, int h) {
    if (g_screen_flash > 0.0f) {
        Color c = g_flash_color;
        c.a = channel(static_cast<float>(g_flash_color.a) * g_screen_flash);
        DrawRectangle(0, 0, w, h, c);
    }
    if (g_spawn_fade > 0.0f) DrawRectangle(0, 0, w, h, Color{0, 0, 0, channel(g_spawn_fade * 255.0f)});
}
