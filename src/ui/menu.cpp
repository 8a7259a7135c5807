// The in-game menu: volume and scale, the name field with its Update button, the
// change-password button, the connection line and Logout. Mouse actions run while drawing;
// the name field's keys are read in update.
#include "ui/menu.h"

#include <cstring>  // memset, strcmp

#include "core/game_state.h"
#include "net/protocol.h"
#include "ui/chat.h"
#include "ui/widgets.h"

namespace {

constexpr Color DIM = {0, 0, 0, 150};
constexpr Color PANEL_FILL = {20, 20, 24, 240};
constexpr Color PANEL_OUTLINE = {50, 50, 55, 255};

constexpr ButtonStyle UPDATE_STYLE = {{45, 45, 50, 255}, {60, 100, 140, 255}, {70, 70, 75, 255},
                                      {215, 215, 225, 255}};
constexpr ButtonStyle CHPASS_STYLE = {{45, 55, 70, 255}, {60, 80, 100, 255}, {70, 80, 95, 255},
                                      {215, 215, 225, 255}};
constexpr ButtonStyle LOGOUT_STYLE = {{80, 40, 40, 255}, {150, 50, 50, 255}, {100, 50, 50, 255}, WHITE};

// The dialog starts empty every time: the old passwords are wiped whole, not just cut short.
void open_chpass_dialog() {
    gs.chpass_open = true;
    std::memset(gs.chpass_old, 0, sizeof gs.chpass_old);
    std::memset(gs.chpass_new, 0, sizeof gs.chpass_new);
    std::memset(gs.chpass_confirm, 0, sizeof gs.chpass_confirm);
    std::memset(gs.chpass_status, 0, sizeof gs.chpass_status);
    gs.chpass_old_len = 0;
    gs.chpass_new_len = 0;
    gs.chpass_confirm_len = 0;
    gs.chpass_focus = 0;
}

void close_menu() {
    gs.menu_open = false;
    gs.menu_name_editing = false;
    DisableCursor();  // the mouse steers the view again
}

}  // namespace

void menu_name_keys() {
    ui_edit_field(gs.menu_name, &gs.menu_name_len, NAME_SIZE - 1, false);
    // ENTER only ends the editing: the Update button alone sends the new name.
    if (IsKeyPressed(KEY_ENTER)) gs.menu_name_editing = false;
}

void draw_menu() {
    // The dialog over the menu takes the mouse from everything beneath it.
    UiFrame f = ui_frame(!gs.chpass_open);
    float s = f.s;
    ui_dim(DIM);
    draw_chat_box(true);

    bool logo = gs.logo.id != 0;
    int mh = sc(280, s);
    if (logo) mh += sc(15, s) + sc(40, s);
    UiRect m = ui_panel(sc(320, s), mh, PANEL_FILL, PANEL_OUTLINE);
    int pad = sc(20, s);
    int left = m.x + pad;
    if (ui_close_button(f, m)) close_menu();

    int y = m.y + sc(10, s);
    if (logo) {
        float k = static_cast<float>(sc(40, s)) / static_cast<float>(gs.logo.height);
        int lw = static_cast<int>(static_cast<float>(gs.logo.width) * k);
        DrawTextureEx(gs.logo, Vector2{static_cast<float>(m.x + (m.w - lw) / 2), static_cast<float>(y)},
                      0.0f, k, WHITE);
        y = y + sc(5, s) + sc(40, s);
    }
    int sep1 = y + sc(8, s);
    ui_separator(m, pad, sep1);
    int scale_track_y = ui_settings_sliders(f, left, sep1 + sc(10, s), m.w - sc(80, s),
                                            sc(18, s) + sc(12, s));
    int sep2 = scale_track_y + sc(18, s) + sc(12, s);
    ui_separator(m, pad, sep2);

    float font = font_at(11, s);
    int name_label_y = sep2 + sc(10, s);
    ui_text("Username", left, name_label_y, font, UI_LABEL);
    if (gs.local.flags & FLAG_SUPPORTER) {
        ui_text("[SUPPORTER]", left + ui_text_width("Username", font) + sc(8, s), name_label_y, font,
                UI_BADGE);
    }
    UiRect field{left, name_label_y + sc(16, s), m.w - sc(100, s), sc(24, s)};
    if (ui_text_field(f, field, gs.menu_name, gs.menu_name_editing, false, sc(6, s), sc(6, s), 11)) {
        gs.menu_name_editing = true;
    }
    UiRect update{m.x + m.w - sc(70, s), field.y, sc(50, s), sc(24, s)};
    if (ui_button(f, update, "Update", 10, UPDATE_STYLE).clicked && gs.menu_name_len > 0 &&
        std::strcmp(gs.menu_name, gs.local.name) != 0 && gs.connected) {
        send_rename(gs.menu_name);
    }
    // A press anywhere but the field and its button ends the editing, and that press still
    // does what it does (a slider moves in the same frame).
    if (f.input && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !ui_inside(f.mouse, field) &&
        !ui_inside(f.mouse, update)) {
        gs.menu_name_editing = false;
    }

    int sep3 = field.y + sc(24, s) + sc(12, s);
    ui_separator(m, pad, sep3);
    UiRect chpass{left, sep3 + sc(10, s), m.w - 2 * pad, sc(22, s)};
    if (ui_button(f, chpass, "Change Password", 11, CHPASS_STYLE).clicked) open_chpass_dialog();

    int sy = chpass.y + sc(22, s) + sc(10, s);
    ui_status_dot(gs.connected, left + sc(5, s), sy + sc(6, s), s);
    ui_text(gs.connected ? QUILLMERE_SERVICE_HOST : UI_OFFLINE, left + sc(14, s), sy, font,
            gs.connected ? UI_LABEL : UI_OFFLINE_TEXT);

    UiRect logout{left, sy + sc(20, s), m.w - 2 * pad, sc(24, s)};
    if (ui_button(f, logout, "Logout", 11, LOGOUT_STYLE).clicked) {
        // The cursor stays free; the service's answer brings the login screen.
        if (gs.connected) send_logout();
        gs.menu_open = false;
    }
}
