// The heads-up display: beacon, name plates, crosshair, panels, notices, bottom line,
// connection overlay and screen-edge arrows. Sizes written [n] below follow the interface
// scale by truncation; the others are fixed pixels.
#include "render/hud.h"

#include <cmath>   // sinf, cosf, atan2f, sqrtf
#include <cstdio>  // snprintf

#include "core/game_state.h"
#include "render/draw_math.h"
#include "ui/fonts.h"
#include "world/effects.h"

namespace {

// Each constant is in screen pixels and is not scaled.
constexpr float EDGE_INSET = 20.0f;   // arrows sit this far inside the screen edge
constexpr float ARROW_RANGE = 50.0f;  // users farther away get no arrow

// [n]: a base length times the interface scale, truncated.
int sc(float n) { return trunc_int(n * gs.ui_scale); }

// Uses the same spacing of 1 that text_at draws with, so measured widths match the drawn text when
// centring or right-aligning.
int text_width(const char* text, float size) {
    return trunc_int(MeasureTextEx(g_font, text, size, 1.0f).x);
}

void text_at(const char* text, int x, int y, float size, Color color) {
    DrawTextEx(g_font, text, Vector2{static_cast<float>(x), static_cast<float>(y)}, size, 1.0f, color);
}

bool is_asleep(uint8_t flags) { return (flags & FLAG_ASLEEP) != 0; }
// Gold only while awake: a sleeping supporter is shown with the sleeping look everywhere this
// helper is used.
bool is_supporter(uint8_t flags) { return (flags & FLAG_SUPPORTER) != 0 && !is_asleep(flags); }

// The camera's own looking direction (with the sway): the side of the eye on which a point
// lies decides whether its projection can be trusted.
Vector3 view_forward(const Camera3D& camera) {
    // Built from target minus position, so it includes the sway added by frame_camera; a
    // zero-length result falls back to looking down -z.
    Vector3 f = v3_sub(camera.target, camera.position);
    float len = std::sqrt(v3_length_sq(f));
    return len > 0.0f ? Vector3{f.x / len, f.y / len, f.z / len} : Vector3{0, 0, -1};
}

// Points exactly in the plane through the eye count as behind, because the dot product must be
// strictly positive.
bool in_front(const Camera3D& camera, Vector3 at) {
    return v3_dot(view_forward(camera), v3_sub(at, camera.position)) > 0.0f;
}

void draw_beacon(const Camera3D& camera, int w, int h) {
    const LocalPlayer& me = gs.local;
    // The distance of the drawn own position from the world origin; the negated comparison below
    // also returns when it is not a number.
    float d0 = std::sqrt(me.draw_x * me.draw_x + me.draw_y * me.draw_y + me.draw_z * me.draw_z);
    if (!(d0 >= 2.0f)) return;
    // Behind the eye the projection lands mirrored on the screen; the beacon would glow in
    // front of the user while the origin lies behind.
    if (!in_front(camera, Vector3{0, 0, 0})) return;
    // The 300-pixel margin keeps the glow drawn while the origin is just off screen, so its outer
    // rings can still reach in from the edge.
    Vector2 sp = GetWorldToScreen(Vector3{0, 0, 0}, camera);
    if (!(sp.x >= -300.0f && sp.x <= static_cast<float>(w) + 300.0f && sp.y >= -300.0f &&
          sp.y <= static_cast<float>(h) + 300.0f)) {
        return;
    }
    float p = std::sin(1.5f * g_star_time) * 0.15f;
    // Strength falls with distance: d0 = 2 gives trunc(0.986 * 50) = 49, d0 = 100 gives trunc(0.65
    // * 50) = 32, and far away it tends toward 15.
    int base = trunc_int((0.7f / (d0 * 0.01f + 1.0f) + 0.3f) * 50.0f);
    // The pulse scales the strength between 0.7 and 1.0 of base.
    int a = trunc_int(static_cast<float>(base) * (0.85f + p));
    int x = trunc_int(sp.x), y = trunc_int(sp.y);
    // Keeps only the low eight bits of the value for the alpha byte.
    auto alpha = [](int v) { return static_cast<unsigned char>(static_cast<unsigned>(v) & 0xFFu); };
    DrawCircle(x, y, 35, Color{200, 220, 255, alpha(a / 4)});
    DrawCircle(x, y, 25, Color{220, 230, 255, alpha(a / 3)});
    DrawCircle(x, y, 16, Color{240, 245, 255, alpha(a / 2)});
    DrawCircle(x, y, 10, Color{255, 255, 255, alpha(a)});
    DrawCircle(x, y, 4, Color{255, 255, 255, channel(1.5f * static_cast<float>(a))});
}

void draw_name_plates(const Camera3D& camera, int w, int h) {
    const LocalPlayer& me = gs.local;
    // Looking direction from yaw and pitch alone, without the sway; yaw 0 and pitch 0 give (0, 0,
    // -1).
    Vector3 forward = {-std::sin(me.yaw) * std::cos(me.pitch), std::sin(me.pitch),
                       -std::cos(me.yaw) * std::cos(me.pitch)};
    for (int i = 0; i < gs.player_count; i++) {
        const Player& p = gs.players[i];
        if (!(v3_dot(forward, v3_sub(Vector3{p.x, p.y, p.z}, camera.position)) > 0.0f)) continue;
        // The plate is anchored 0.6 units above the user's centre and drawn only when that point
        // projects strictly inside the screen.
        Vector2 sp = GetWorldToScreen(Vector3{p.x, p.y + 0.6f, p.z}, camera);
        if (!(sp.x > 0.0f && sp.x < static_cast<float>(w) && sp.y > 0.0f && sp.y < static_cast<float>(h))) {
            continue;
        }
        // snprintf cuts a long name to 31 bytes, so the plate never overflows the buffer.
        char text[32];
        Color fill, border, ink;
        if (is_asleep(p.flags)) {
            std::snprintf(text, sizeof text, "%s  zzz", p.name);
            fill = {5, 5, 10, 120};
            border = {40, 40, 60, 140};
            ink = {100, 100, 140, 160};
        } else {
            std::snprintf(text, sizeof text, "%s", p.name);
            fill = {0, 0, 0, 200};
            bool gold = is_supporter(p.flags);
            border = gold ? Color{100, 80, 40, 255} : Color{60, 60, 65, 255};
            ink = gold ? Color{255, 215, 100, 255} : Color{220, 220, 225, 255};
        }
        int tw = text_width(text, 11.0f);
        int tx = trunc_int(sp.x) - tw / 2, ty = trunc_int(sp.y);
        // The box is 15 pixels high with 4 pixels of padding at the sides, centred on the
        // projected x, with its top 2 pixels above the projected y.
        DrawRectangle(tx - 4, ty - 2, tw + 8, 15, fill);
        DrawRectangleLinesEx(Rectangle{static_cast<float>(tx - 4), static_cast<float>(ty - 2),
                                       static_cast<float>(tw + 8), 15.0f},
                             1.0f, border);
        text_at(text, tx, ty, 11.0f, ink);
    }
}

void draw_crosshair(int w, int h) {
    int cx = w / 2, cy = h / 2;
    Color c = {180, 180, 180, 255};
    // Four 4-pixel strokes that leave a 2-pixel gap on every side of the screen centre.
    DrawLine(cx - 6, cy, cx - 2, cy, c);
    DrawLine(cx + 2, cy, cx + 6, cy, c);
    DrawLine(cx, cy - 6, cx, cy - 2, c);
    DrawLine(cx, cy + 2, cx, cy + 6, c);
}

void draw_own_name() {
    int m = sc(13);
    int f = sc(12);
    float size = static_cast<float>(f);
    int tw = text_width(gs.local.name, size);
    // This checks the supporter flag alone, without the sleep check that is_supporter applies to
    // other users.
    bool gold = (gs.local.flags & FLAG_SUPPORTER) != 0;
    Color border = gold ? Color{100, 80, 40, 255} : Color{35, 35, 40, 255};
    Color ink = gold ? Color{255, 215, 100, 255} : Color{195, 195, 205, 255};
    // The box is f + tw wide: the font size serves as horizontal padding around the name, which
    // starts sc(6) in from the left side.
    DrawRectangle(m, m, f + tw, sc(20), Color{15, 15, 18, 180});
    DrawRectangleLines(m, m, f + tw, sc(20), border);
    text_at(gs.local.name, m + sc(6), m + sc(4), size, ink);
}

void draw_compass_pointer(int cx, int cy, int radius) {
    const LocalPlayer& me = gs.local;
    // The integer grid position is used here, not the smoothed drawn position.
    float fx = static_cast<float>(me.x), fz = static_cast<float>(me.z);
    float hd = std::sqrt(fx * fx + fz * fz);
    // Within half a unit of the origin horizontally there is no direction to point, so only a
    // centre dot is drawn.
    if (hd <= 0.5f) {
        DrawCircle(cx, cy, static_cast<float>(sc(6)), Color{255, 255, 255, 255});
        return;
    }
    float nx = -fx / hd, nz = -fz / hd;
    float c = std::cos(me.yaw), sn = std::sin(me.yaw);
    float lp = static_cast<float>(radius - sc(8));
    // Rotates the direction toward the origin into the view. At yaw 0 and grid z = 10 the
    // direction is (0, -1), so ax = 0 and ay = lp, which puts the pointer straight up.
    int ax = trunc_int((nx * c - nz * sn) * lp);      // to the right of the view
    int ay = trunc_int(-(nx * sn + nz * c) * lp);     // straight ahead
    Vector2 tip = {static_cast<float>(cx + ax), static_cast<float>(cy - ay)};
    DrawLine(cx, cy, cx + ax, cy - ay, Color{225, 225, 235, 255});
    // The angle of the pointer in screen coordinates, where y grows downward, hence the negated
    // ay.
    float a = std::atan2(static_cast<float>(-ay), static_cast<float>(ax));
    float k = static_cast<float>(sc(6));
    // Both head corners sit k pixels back from the tip at 0.5 radians to either side of the
    // pointer's angle, so the head trails behind the tip.
    Vector2 b = {tip.x - static_cast<float>(trunc_int(std::cos(a - 0.5f) * k)),
                 tip.y - static_cast<float>(trunc_int(std::sin(a - 0.5f) * k))};
    Vector2 corner_c = {tip.x - static_cast<float>(trunc_int(std::cos(a + 0.5f) * k)),
                        tip.y - static_cast<float>(trunc_int(std::sin(a + 0.5f) * k))};
    DrawTriangle(tip, corner_c, b, Color{255, 255, 255, 255});
}

void draw_compass(int w) {
    int pw = sc(100), ph = sc(128), g = sc(15);
    // The panel sits in the top-right corner, g pixels from both the top and the right edge.
    int x0 = w - pw - g, y0 = g;
    DrawRectangle(x0, y0, pw, ph, Color{15, 15, 18, 200});
    DrawRectangleLines(x0, y0, pw, ph, Color{35, 35, 40, 255});

    int r = sc(38);
    // The dial's centre is sc(10) plus the radius below the panel top, so the ring clears the top
    // border by sc(10).
    int cx = x0 + pw / 2, cy = y0 + sc(10) + r;
    float rf = static_cast<float>(r);
    DrawCircleLines(cx, cy, rf, Color{45, 45, 50, 255});
    DrawCircleLines(cx, cy, rf - 1.0f, Color{35, 35, 40, 255});
    int l = sc(5);
    Color tick = {50, 50, 55, 255};
    // Tick marks sit at the four compass points, 2 pixels inside the ring; the top one is brighter
    // to mark straight ahead.
    DrawLine(cx, cy - r + 2, cx, cy - r + 2 + l, Color{60, 60, 65, 255});
    DrawLine(cx, cy + r - l - 2, cx, cy + r - 2, tick);
    DrawLine(cx - r + 2, cy, cx - r + 2 + l, cy, tick);
    DrawLine(cx + r - l - 2, cy, cx + r - 2, cy, tick);
    DrawCircle(cx, cy, static_cast<float>(sc(2)), Color{40, 40, 45, 255});

    draw_compass_pointer(cx, cy, r);

    // The three text lines start sc(6) below the ring, with a separator line sc(4) above the first
    // of them.
    int y1 = cy + r + sc(6);
    int ly = y1 - sc(4);
    DrawLine(x0 + sc(8), ly, x0 + pw - sc(8), ly, Color{35, 35, 40, 255});

    const LocalPlayer& me = gs.local;
    float size = static_cast<float>(sc(9));
    int step = sc(13);
    Color bright = {215, 215, 225, 255};
    auto centred = [&](const char* text, int y, Color color) {
        text_at(text, x0 + (pw - text_width(text, size)) / 2, y, size, color);
    };

    char origin[40];
    float ox = static_cast<float>(me.x), oy = static_cast<float>(me.y), oz = static_cast<float>(me.z);
    // The distance to the origin uses the integer grid position, while the nearest-user line uses
    // the smoothed position through nearest_awake_distance.
    std::snprintf(origin, sizeof origin, "origin %.0fm", static_cast<double>(std::sqrt(ox * ox + oy * oy + oz * oz)));
    centred(origin, y1, bright);

    char nearest[40];
    float d = 0.0f;
    if (nearest_awake_distance(&d)) {
        std::snprintf(nearest, sizeof nearest, "nearest %.0fm", static_cast<double>(d));
    } else {
        std::snprintf(nearest, sizeof nearest, "nearest \xE2\x80\x94");
    }
    centred(nearest, y1 + step, Color{110, 110, 120, 255});

    char grid[32];
    std::snprintf(grid, sizeof grid, "%d,%d,%d", me.x, me.y, me.z);
    centred(grid, y1 + 2 * step, bright);
}

const char* event_verb(int kind) {
    switch (kind) {
        case EVENT_JOINED: return "joined";
        case EVENT_LEFT: return "left";
        case EVENT_OFFLINE: return "went offline";
        // Any kind that is not one of the three named kinds reads as having come online.
        default: return "came online";
    }
}

void draw_notices(int w) {
    // The first notice starts below the compass panel: its height sc(128), plus the gap above it
    // and one more gap of sc(15).
    int y = sc(128) + 2 * sc(15);
    float size = static_cast<float>(sc(11));
    for (const EventNotice& e : gs.events) {
        if (!e.active) continue;
        float p = e.age * 0.25f;
        // A notice stays fully opaque for 3 seconds, then fades out over 1 second. At age 3.5, p =
        // 0.875, so f = 1 - 4 * 0.125 = 0.5.
        float f = p <= 0.75f ? 1.0f : 1.0f - 4.0f * (p - 0.75f);
        // The negated test also turns a value that is not a number into 0.
        if (!(f >= 0.0f)) f = 0.0f;
        if (f > 1.0f) f = 1.0f;

        char text[64];
        std::snprintf(text, sizeof text, "%s %s", e.name, event_verb(e.kind));
        Color fill, border, ink;
        if (e.kind == EVENT_LEFT) {
            fill = {40, 25, 25, channel(180 * f)};
            border = {80, 40, 40, channel(255 * f)};
            ink = {200, 130, 130, channel(255 * f)};
        } else if (e.kind == EVENT_OFFLINE) {
            fill = {25, 25, 40, channel(150 * f)};
            border = {50, 50, 90, channel(255 * f)};
            ink = {140, 140, 200, channel(255 * f)};
        } else {
            fill = {20, 40, 30, channel(180 * f)};
            border = {40, 80, 50, channel(255 * f)};
            ink = {120, 200, 140, channel(255 * f)};
        }
        // Each box fits its own text with sc(8) of padding on each side and is right-aligned
        // sc(15) from the edge, the same as the compass.
        int bw = text_width(text, size) + 2 * sc(8);
        int bh = sc(22);
        int x = w - bw - sc(15);
        DrawRectangle(x, y, bw, bh, fill);
        DrawRectangleLines(x, y, bw, bh, border);
        text_at(text, x + sc(8), y + (sc(22) - sc(11)) / 2, size, ink);
        // Only active notices take a row, so the visible ones stack with no gaps for empty slots.
        y += bh + sc(5);
    }
}

// Where the arrow toward a point goes: the projection as returned for a point in front of
// the eye. Behind the eye the projection is mirrored through the screen centre, so the arrow
// would point away from the user, and a user straight behind would land well inside the
// screen and get no arrow at all. There the direction comes from the point's place across
// the view instead, pushed out past the screen edge so that the arrow sits at the edge.
Vector2 arrow_target(const Camera3D& camera, Vector3 at, int w, int h) {
    if (in_front(camera, at)) return GetWorldToScreen(at, camera);
    Vector3 f = view_forward(camera);
    Vector3 up = camera.up;
    // right is forward crossed with the camera's up vector, and cam_up is right crossed with
    // forward, which gives the screen axes in world space.
    Vector3 right = {f.y * up.z - f.z * up.y, f.z * up.x - f.x * up.z, f.x * up.y - f.y * up.x};
    float rl = std::sqrt(v3_length_sq(right));
    if (rl > 0.0f) right = {right.x / rl, right.y / rl, right.z / rl};
    Vector3 cam_up = {right.y * f.z - right.z * f.y, right.z * f.x - right.x * f.z,
                      right.x * f.y - right.y * f.x};
    Vector3 rel = v3_sub(at, camera.position);
    // oy is negated because screen y grows downward.
    float ox = v3_dot(rel, right), oy = -v3_dot(rel, cam_up);
    float hw = static_cast<float>(w) * 0.5f, hh = static_cast<float>(h) * 0.5f;
    // reach is the larger of the point's sideways offsets, each measured in half-screen widths or
    // heights.
    float reach = std::fmax(std::fabs(ox) / std::fmax(hw, 1.0f), std::fabs(oy) / std::fmax(hh, 1.0f));
    if (!(reach > 0.0f)) {
        ox = 0.0f;  // straight behind: shown at the bottom edge
        oy = 1.0f;
        reach = 1.0f / std::fmax(hh, 1.0f);
    }
    // Worked example for 800 by 600 with ox = 1 and oy = 0: reach = 1/400 and scale = 800, so the
    // target is (1200, 300), which lies 400 pixels past the right edge. The arrow is then clamped
    // to the edge, pointing right.
    float scale = 2.0f / reach;  // twice as far from the centre as the nearest edge
    return Vector2{hw + ox * scale, hh + oy * scale};
}

}  // namespace

// out is written only when true is returned, and on ties the first user in the array is kept.
bool nearest_awake_distance(float* out) {
    const LocalPlayer& me = gs.local;
    bool found = false;
    float best = 0.0f;
    for (int i = 0; i < gs.player_count; i++) {
        const Player& p = gs.players[i];
        if (is_asleep(p.flags)) continue;
        float dx = p.x - me.draw_x, dy = p.y - me.draw_y, dz = p.z - me.draw_z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(d == d)) continue;  // not a number: no distance to compare
        if (!found || d < best) {
            best = d;
            found = true;
        }
    }
    if (found) *out = best;
    return found;
}

void draw_hud_world(const Camera3D& camera, int w, int h) {
    // The call order is the drawing order, so notices and the compass go over the name plates and
    // the beacon.
    draw_beacon(camera, w, h);
    draw_name_plates(camera, w, h);
    draw_crosshair(w, h);
    draw_own_name();
    draw_compass(w);
    draw_notices(w);
}

void draw_hud_bottom_line(int w, int h) {
    int y = h - sc(12);
    float small = static_cast<float>(sc(9));

    char fps[16];
    int rate = GetFPS();
    std::snprintf(fps, sizeof fps, "%d fps", rate);
    // The frame-rate text is grey at 55 fps or more, amber from 30 to 54, and red below 30.
    Color fps_color = rate >= 55 ? Color{80, 80, 88, 255}
                                 : (rate >= 30 ? Color{180, 150, 50, 255} : Color{180, 60, 60, 255});
    text_at(fps, sc(15), y, small, fps_color);

    const char* help = "WASD move  |  Space/Shift up/down  |  Enter chat  |  ESC menu  |  F11 fullscreen";
    float help_size = static_cast<float>(sc(10));
    // The key help is centred horizontally, and the version label is right-aligned sc(8) from the
    // edge.
    text_at(help, (w - text_width(help, help_size)) / 2, y, help_size, Color{50, 50, 58, 255});

    const char* version = "v0.4.7";
    text_at(version, w - text_width(version, small) - sc(8), y, small, Color{30, 30, 35, 255});
}

void draw_connection_overlay(int w, int h) {
    DrawRectangle(0, 0, w, h, Color{0, 0, 0, 180});
    // The panel is a fixed 280 by 80 pixels centred on the screen; unlike the [n] sizes, it does
    // not follow the interface scale.
    int px = (w - 280) / 2, py = (h - 80) / 2;
    DrawRectangle(px, py, 280, 80, Color{20, 20, 24, 255});
    DrawRectangleLines(px, py, 280, 80, Color{50, 50, 55, 255});

    const char* title = "Connecting to server...";
    text_at(title, (w - text_width(title, 14.0f)) / 2, py + 18, 14.0f, Color{225, 225, 235, 255});

    char status[64];
    // The countdown is rounded to whole seconds; once the timer is zero or below, the panel
    // reports an attempt in progress instead.
    if (gs.retry_timer > 0.0f) {
        std::snprintf(status, sizeof status, "Retrying in %.0fs (attempt %d)",
                      static_cast<double>(gs.retry_timer), gs.retry_attempts);
    } else {
        std::snprintf(status, sizeof status, "Attempting connection...");
    }
    text_at(status, (w - text_width(status, 11.0f)) / 2, py + 48, 11.0f, Color{135, 135, 145, 255});
}

void draw_edge_arrows(const Camera3D& camera, int w, int h) {
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (int i = 0; i < gs.player_count; i++) {
        const Player& p = gs.players[i];
        Vector3 at = {p.x, p.y, p.z};
        Vector2 sp = arrow_target(camera, at, w, h);
        // Users whose target projects at least EDGE_INSET inside every edge are visible enough and
        // get no arrow.
        if (sp.x >= EDGE_INSET && sp.x <= fw - EDGE_INSET && sp.y >= EDGE_INSET && sp.y <= fh - EDGE_INSET) {
            continue;  // well inside the screen
        }
        float d = std::sqrt(v3_length_sq(v3_sub(at, camera.position)));
        // The negated test also skips a distance that is not a number.
        if (!(d <= ARROW_RANGE)) continue;
        // Alpha falls linearly from 80 at distance 0 to 0 at ARROW_RANGE; for example, d = 25
        // gives 40.
        int b = trunc_int((1.0f - d / ARROW_RANGE) * 80.0f);

        int ex = trunc_int(sp.x), ey = trunc_int(sp.y);
        // The arrow's base is clamped to 20 pixels inside each edge, while its angle still comes
        // from the unclamped target.
        if (ex < 20) ex = 20;
        if (ex > w - 20) ex = w - 20;
        if (ey < 20) ey = 20;
        if (ey > h - 20) ey = h - 20;
        float ang = std::atan2(sp.y - static_cast<float>(h / 2), sp.x - static_cast<float>(w / 2));
        Vector2 e = {static_cast<float>(ex), static_cast<float>(ey)};
        // The tip is 6 pixels from the base point along the angle; the two back corners are 3.6
        // pixels away at plus and minus 2.3 radians, which makes a narrow triangle.
        Vector2 tip = {e.x + 6.0f * std::cos(ang), e.y + 6.0f * std::sin(ang)};
        Vector2 left = {e.x + 3.6f * std::cos(ang - 2.3f), e.y + 3.6f * std::sin(ang - 2.3f)};
        Vector2 right = {e.x + 3.6f * std::cos(ang + 2.3f), e.y + 3.6f * std::sin(ang + 2.3f)};
        unsigned char alpha = channel(static_cast<float>(b));
        // The sleep check comes first, so a sleeping supporter gets the dim blue arrow at a third
        // of the alpha.
        Color c = is_asleep(p.flags) ? Color{80, 80, 120, channel(static_cast<float>(b / 3))}
                  : is_supporter(p.flags) ? Color{255, 200, 80, alpha}
                                          : Color{180, 180, 200, alpha};
        DrawTriangle(tip, left, right, c);
    }
}
