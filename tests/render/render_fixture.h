// A world frame drawn through the raylib stand-in: the fixture puts the client in the world,
// connected, at the origin looking along -z, with the effects still and a loaded interface
// font (the stand-in measures its glyphs size / 2 wide).
#pragma once

#include <cstring>  // strcpy
#include <functional>

#include <gtest/gtest.h>

#include "audio/drone.h"
#include "core/game_state.h"
#include "render/frame.h"
#include "support/fake_raylib.h"
#include "ui/fonts.h"
#include "world/effects.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gs = GameState{};
        gs.ui_scale = 1.0f;
        gs.chat_scale = 1.0f;
        gs.connected = true;
        gs.local.in_world = 1;
        std::strcpy(gs.local.name, "ann");
        fake::font_files_present({"mono.ttf"});
        g_font = LoadFontEx("mono.ttf", 32, nullptr, 256);
        for (Particle& p : g_particles) p = Particle{};
        for (int i = 0; i < SELF_TRAIL_POINTS; i++) {
            g_self_trail_x[i] = g_self_trail_y[i] = g_self_trail_z[i] = 0.0f;
            g_self_trail_age[i] = 0.0f;
        }
        for (Star& s : g_stars) s = Star{};  // size 0: every star projects to the centre, dark
        g_screen_flash = 0.0f;
        g_flash_color = Color{255, 255, 255, 0};
        g_spawn_fade = 0.0f;
        g_spawn_fade_active = false;
        g_star_time = 0.0f;
        g_breath_time = 0.0f;
        g_audio_time.store(0.0f);
        fake::clear_calls();
    }

    static Player& add_user(float x, float y, float z, uint8_t flags = 0, const char* name = "bob") {
        Player& p = gs.players[gs.player_count++];
        p = Player{};
        p.id = gs.player_count;
        std::strcpy(p.name, name);
        p.x = p.target_x = x;
        p.y = p.target_y = y;
        p.z = p.target_z = z;
        p.flags = flags;
        return p;
    }

    // Draws one frame and returns nothing; the stand-in holds the calls.
    static void frame() { draw(); }

    // Index in the log of the first and last call that matches, or -1.
    static int first_where(const std::function<bool(const fake::Call&)>& match) {
        auto calls = fake::calls();
        for (size_t i = 0; i < calls.size(); i++) {
            if (match(calls[i])) return static_cast<int>(i);
        }
        return -1;
    }
    static int last_where(const std::function<bool(const fake::Call&)>& match) {
        auto calls = fake::calls();
        for (size_t i = calls.size(); i-- > 0;) {
            if (match(calls[i])) return static_cast<int>(i);
        }
        return -1;
    }
    static std::vector<const fake::Call*> all_of(fake::Fn fn) {
        std::vector<const fake::Call*> out;
        for (const fake::Call& c : fake::calls()) {
            if (c.fn == fn) out.push_back(&c);
        }
        return out;
    }
};

inline bool operator==(Color a, Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
