// One frame of drawing: the login screen, or the world with its layers in their fixed order.
// Each layer lives in the file that owns it; this file only decides the order.
#include "render/frame.h"

#include "core/game_state.h"
#include "render/effects_draw.h"
#include "render/fast_draw.h"
#include "render/hud.h"
#include "render/scene.h"
#include "ui/chat.h"
#include "ui/chpass.h"
#include "ui/login.h"
#include "ui/menu.h"

float g_breath_time;

namespace {

void draw_world() {
    int w = GetScreenWidth();
    int h = GetScreenHeight();
    draw_background(w, h);

    g_breath_time += GetFrameTime();
    Camera3D camera = frame_camera(g_breath_time);
    BeginMode3D(camera);
    scene_begin(camera);
    draw_self_trail(camera);
    draw_particles();
    draw_axes_and_origin(camera);
    draw_users(camera);
    draw_pings();
    scene_end();
    EndMode3D();

    draw_stars(camera, w, h);
    draw_hud_world(camera, w, h);
    if (!gs.menu_open) draw_chat_box(false);
    draw_hud_bottom_line(w, h);
    if (!gs.connected) draw_connection_overlay(w, h);
    if (gs.menu_open) draw_menu();
    if (gs.chpass_open) draw_chpass_dialog();
    draw_edge_arrows(camera, w, h);
    draw_screen_treatment(w, h);
    draw_flash_and_fade(w, h);
}

}  // namespace

void draw() {
    BeginDrawing();
    ClearBackground(Color{12, 12, 14, 255});
    if (gs.local.in_world == 0) {
        draw_login_screen();
    } else {
        draw_world();
    }
    EndDrawing();
}
