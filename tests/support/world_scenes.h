// Worlds to draw for the frame's benchmark, pixel comparison and allocation tests: the empty
// world, a typical one (32 users, 8 supporters, 4 ping rings, a full chat box) and the full
// load (256 users, 64 supporters with halos and trails, 32 ping rings). Positions come from
// a fixed sequence of the scene's own, so every run draws the same world.
#pragma once

#include <cmath>    // sinf, cosf
#include <cstdio>   // snprintf
#include <cstdint>

#include "audio/drone.h"
#include "core/game_state.h"
#include "render/frame.h"
#include "ui/chat.h"
#include "ui/fonts.h"
#include "world/effects.h"

namespace world_scenes {

enum class Kind { Empty, Typical, FullLoad };

struct Counts {
    int users, supporters, pings;
    bool chat;
};

inline Counts counts(Kind kind) {
    switch (kind) {
        case Kind::Empty: return {0, 0, 0, false};
        case Kind::Typical: return {32, 8, 4, true};
        case Kind::FullLoad: return {256, 64, 32, true};
    }
    return {};
}

inline const char* name(Kind kind) {
    switch (kind) {
        case Kind::Empty: return "empty";
        case Kind::Typical: return "typical";
        case Kind::FullLoad: return "full load";
    }
    return "";
}

// A uniform number in [0, 1) from a fixed sequence.
inline float next01(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
}

// The client's state for the scene, as if it had been in the world a while: in view and
// around the viewer, near and far.
inline void load(Kind kind) {
    Counts n = counts(kind);
    uint32_t seq = 20261215u;

    gs = GameState{};
    gs.ui_scale = 1.15f;
    gs.chat_scale = 1.0f;
    gs.volume = 0.8f;
    gs.connected = true;
    gs.local.in_world = 1;
    std::snprintf(gs.local.name, sizeof gs.local.name, "%s", "ann");
    gs.local.x = 12;
    gs.local.y = 3;
    gs.local.z = 20;
    gs.local.draw_x = 12.0f;
    gs.local.draw_y = 3.0f;
    gs.local.draw_z = 20.0f;
    gs.local.yaw = 0.4f;
    gs.local.pitch = -0.1f;

    // Most users ahead of the viewer, a quarter around and behind.
    for (int i = 0; i < n.users; i++) {
        Player& p = gs.players[i];
        p = Player{};
        p.id = 100 + i;
        std::snprintf(p.name, sizeof p.name, "user%d", i);
        float ahead = next01(seq) < 0.75f ? 1.0f : -1.0f;
        float dist = 4.0f + 56.0f * next01(seq);
        float side = (next01(seq) - 0.5f) * 1.6f;
        float rise = (next01(seq) - 0.5f) * 0.8f;
        float fx = -std::sin(gs.local.yaw), fz = -std::cos(gs.local.yaw);
        p.x = gs.local.draw_x + dist * (ahead * fx + side * -fz);
        p.y = gs.local.draw_y + dist * rise;
        p.z = gs.local.draw_z + dist * (ahead * fz + side * fx);
        p.target_x = p.x;
        p.target_y = p.y;
        p.target_z = p.z;
        if (i < n.supporters) {
            p.flags = FLAG_SUPPORTER;
            p.trail_strength = 1.0f;
            for (int k = 0; k < TRAIL_POINTS; k++) {
                p.trail_x[k] = p.x + 0.3f * static_cast<float>(k + 1);
                p.trail_y[k] = p.y;
                p.trail_z[k] = p.z + 0.2f * static_cast<float>(k + 1);
            }
            p.trail_head = 0;
        } else if (i % 9 == 4) {
            p.flags = FLAG_ASLEEP;
        }
    }
    gs.player_count = n.users;

    for (int i = 0; i < n.pings; i++) {
        const Player& from = gs.players[i % (n.users > 0 ? n.users : 1)];
        gs.pings[i] = PingPulse{true, from.x, from.y, from.z, 0.6f * static_cast<float>(i % 8) / 8.0f, from.flags};
    }

    gs.events[0] = EventNotice{true, "user3", EVENT_JOINED, 1.0f};
    gs.events[1] = EventNotice{true, "user9", EVENT_OFFLINE, 3.2f};

    gs.chat_count = 0;
    if (n.chat) {
        for (int i = 0; i < MAX_CHAT_LINES; i++) {
            char text[CHAT_TEXT_SIZE];
            std::snprintf(text, sizeof text, "line %d of a conversation about nothing much at all", i);
            add_chat_message(100 + i, "user1", text, i % 3 == 0 ? FLAG_SUPPORTER : 0);
        }
    }

    // Dust in mid-life around the viewer and an own trail behind.
    for (Particle& d : g_particles) {
        d = Particle{};
        d.x = gs.local.draw_x + (next01(seq) - 0.5f) * 30.0f;
        d.y = gs.local.draw_y + (next01(seq) - 0.5f) * 15.0f;
        d.z = gs.local.draw_z + (next01(seq) - 0.5f) * 30.0f;
        d.max_life = 3.0f + 5.0f * next01(seq);
        d.life = d.max_life * 0.5f;
        d.size = 0.02f + 0.05f * next01(seq);
        d.brightness = 0.3f + 0.4f * next01(seq);
    }
    for (int i = 0; i < SELF_TRAIL_POINTS; i++) {
        g_self_trail_x[i] = gs.local.draw_x + 0.8f * static_cast<float>(i + 1);
        g_self_trail_y[i] = gs.local.draw_y;
        g_self_trail_z[i] = gs.local.draw_z + 1.0f * static_cast<float>(i + 1);
        g_self_trail_age[i] = 0.1f * static_cast<float>(i);
    }
    g_self_trail_head = 0;
    g_screen_flash = 0.0f;
    g_spawn_fade = 0.0f;
    g_spawn_fade_active = false;
}

// The clocks and the generator set so that the next frame is the same frame every time: at
// 1e9 s a frame's time is far below the clocks' last digit, so drawing does not move them.
inline void rewind_clocks() {
    g_breath_time = 1.0e9f;
    g_star_time = 1.0e9f;
    srand(7);
}

// The real window the scenes are drawn in by the frame benchmark and the pixel comparison:
// silent, uncapped, the program's own font, and a fixed star sky.
inline void open_window(int width, int height) {
    SetTraceLogLevel(LOG_NONE);
    InitWindow(width, height, "Quillmere");
    SetTargetFPS(0);
    load_interface_font();
    srand(1);
    make_stars();
}

}  // namespace world_scenes
