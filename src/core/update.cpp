// The per-frame logic: which screen and mode own the input this frame, and in what order the
// connection, movement, effects and server lines are advanced. Each step lives in the file
// of the module that owns it; this file only decides the order.
#include "core/update.h"

#include <cstdio>  // snprintf

#include "audio/drone.h"
#include "core/game_state.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "ui/chat.h"
#include "ui/chpass.h"
#include "ui/login.h"
#include "ui/menu.h"
#include "world/effects.h"
#include "world/flight.h"

namespace {

constexpr float PING_LIFETIME = 0.6f;    // seconds a ping ring shows
constexpr float NOTICE_LIFETIME = 4.0f;  // seconds an event notice shows
constexpr int WINDOWED_WIDTH = 1280;
constexpr int WINDOWED_HEIGHT = 800;

// F11 in the world: full screen at the monitor's size, and back to the starting window size.
void toggle_fullscreen() {
    if (!IsKeyPressed(KEY_F11)) return;
    if (IsWindowFullscreen()) {
        ToggleFullscreen();
        SetWindowSize(WINDOWED_WIDTH, WINDOWED_HEIGHT);
    } else {
        int m = GetCurrentMonitor();
        SetWindowSize(GetMonitorWidth(m), GetMonitorHeight(m));
        ToggleFullscreen();
    }
}

void age_chat_lines(float dt) {
    for (int i = 0; i < gs.chat_count; i++) gs.chat_log[i].age += dt;
}

void age_pings_and_notices(float dt) {
    for (PingPulse& p : gs.pings) {
        if (!p.active) continue;
        p.age += dt;
        if (p.age >= PING_LIFETIME) p.active = false;
    }
    for (EventNotice& e : gs.events) {
        if (!e.active) continue;
        e.age += dt;
        if (e.age >= NOTICE_LIFETIME) e.active = false;
    }
}

// Dust, own trail, flash and fade: shared by free flight and chat typing.
void run_effects(float dt) {
    update_particles(gs.local.draw_x, gs.local.draw_y, gs.local.draw_z, dt);
    update_self_trail(gs.local.draw_x, gs.local.draw_y, gs.local.draw_z, dt);
    decay_flash_and_fade(dt);
}

void open_chat_line(const char* start) {
    gs.chat_input_active = true;
    gs.chat_input_len = std::snprintf(gs.chat_input, sizeof gs.chat_input, "%s", start);
    EnableCursor();
}

void free_flight(float dt) {
    if (IsKeyPressed(KEY_ESCAPE)) {
        gs.menu_open = true;
        gs.menu_name_editing = false;
        int n = std::snprintf(gs.menu_name, sizeof gs.menu_name, "%s", gs.local.name);
        gs.menu_name_len = n < NAME_SIZE ? n : NAME_SIZE - 1;
        EnableCursor();
        return;
    }
    if (IsKeyPressed(KEY_ENTER)) {
        open_chat_line("");
        return;
    }
    if (IsKeyPressed(KEY_SLASH)) {
        open_chat_line("/");
        return;
    }
    flight_mouse(dt);  // looks and pings only while the cursor is captured
    age_pings_and_notices(dt);
    flight_move(dt);
    flight_smooth(dt);
    if (!IsAudioStreamPlaying(g_ambient_stream)) PlayAudioStream(g_ambient_stream);
    run_effects(dt);
    if (gs.connected && !flight_report_position()) {
        gs.connected = false;
        return;
    }
    if (gs.connected) net_receive(dt);
}

void world_frame(float dt) {
    toggle_fullscreen();
    age_chat_lines(dt);
    if (gs.chat_input_active) {
        chat_input_keys();
        if (gs.connected) net_receive(dt);
        flight_smooth(dt);
        run_effects(dt);
    } else if (gs.chpass_open) {
        chpass_keys();
        net_receive(dt);
    } else if (gs.menu_open) {
        if (IsKeyPressed(KEY_ESCAPE)) {
            if (gs.menu_name_editing) {
                gs.menu_name_editing = false;
            } else {
                gs.menu_open = false;
                DisableCursor();
            }
        }
        if (gs.menu_name_editing) menu_name_keys();
        net_receive(dt);
    } else {
        free_flight(dt);
    }
}

void login_frame() {
    if (gs.login_pending) return;
    if (gs.login_options_open) {
        if (IsKeyPressed(KEY_ESCAPE)) gs.login_options_open = false;
        return;
    }
    login_form_keys();
    if (IsKeyPressed(KEY_ESCAPE)) gs.quit_requested = true;
}

void login_screen(float dt, bool with_lines) {
    gs.login_status_age += dt;
    if (with_lines) net_receive(dt);
    login_frame();
}

}  // namespace

void update(float dt) {
    connection_poll();

    if (gs.connected) {
        if (gs.local.in_world == 1) {
            world_frame(dt);
        } else {
            login_screen(dt, true);
        }
        return;
    }

    // Not connected: count down toward the next attempt. An attempt that finds the
    // connection open lets the login screen go on as connected; the world waits a frame.
    bool opened = connection_countdown(dt);
    if (gs.local.in_world == 1) return;  // the world stands still while the connection is away
    login_screen(dt, opened);
}
