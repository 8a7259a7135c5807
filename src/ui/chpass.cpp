// The change-password dialog over the menu: three masked fields, Update with its checks,
// Cancel, and the message line. Its mouse actions and ESC run while drawing; the other keys
// are read in update.
#include "ui/chpass.h"

#include <cstring>  // memset, memcpy, strcmp, strlen

#include "core/game_state.h"
#include "net/protocol.h"
#include "ui/widgets.h"

namespace {

constexpr Color DIM = {0, 0, 0, 100};
constexpr Color PANEL_FILL = {25, 25, 30, 250};
constexpr Color PANEL_OUTLINE = {60, 60, 65, 255};
constexpr ButtonStyle UPDATE_STYLE = {{50, 80, 120, 255}, {60, 100, 140, 255}, {70, 110, 150, 255}, WHITE};
constexpr ButtonStyle CANCEL_STYLE = {{60, 50, 50, 255}, {80, 60, 60, 255}, {90, 70, 70, 255}, WHITE};
constexpr int MIN_NEW_PASSWORD = 8;

void set_status(const char* text) {
    std::memset(gs.chpass_status, 0, sizeof gs.chpass_status);
    std::memcpy(gs.chpass_status, text, std::strlen(text));
}

void press_update() {
    if (gs.chpass_new_len < MIN_NEW_PASSWORD) {
        set_status("New password too short (min 8)");
    } else if (std::strcmp(gs.chpass_new, gs.chpass_confirm) != 0) {
        set_status("Passwords don't match");
    } else if (gs.connected) {
        // The current password may be empty; the service judges it.
        send_change_password(gs.chpass_old, gs.chpass_new);
    }
}

}  // namespace

void chpass_keys() {
    if (IsKeyPressed(KEY_TAB)) gs.chpass_focus = (gs.chpass_focus + 1) % 3;
    switch (gs.chpass_focus) {
        case 0: ui_edit_field(gs.chpass_old, &gs.chpass_old_len, PASSWORD_SIZE - 1, true); break;
        case 1: ui_edit_field(gs.chpass_new, &gs.chpass_new_len, PASSWORD_SIZE - 1, true); break;
        default: ui_edit_field(gs.chpass_confirm, &gs.chpass_confirm_len, PASSWORD_SIZE - 1, true); break;
    }
}

void draw_chpass_dialog() {
    UiFrame f = ui_frame(true);
    float s = f.s;
    ui_dim(DIM);
    UiRect d = ui_panel(sc(300, s), sc(260, s), PANEL_FILL, PANEL_OUTLINE);
    int pad = sc(20, s);
    int fw = d.w - 2 * pad;
    int fh = sc(28, s);
    int x = d.x + pad;
    ui_text_centred("Change Password", d.x, d.w, d.y + sc(12, s), font_at(14, s), UI_HEADING);

    const char* labels[3] = {"Current Password", "New Password", "Confirm New Password"};
    const char* texts[3] = {gs.chpass_old, gs.chpass_new, gs.chpass_confirm};
    float font = font_at(11, s);
    int label_y = d.y + sc(40, s);
    for (int i = 0; i < 3; i++) {
        ui_text(labels[i], x, label_y, font, UI_LABEL);
        UiRect field{x, label_y + sc(16, s), fw, fh};
        if (ui_text_field(f, field, texts[i], gs.chpass_focus == i, true, sc(6, s), sc(7, s), 11)) {
            gs.chpass_focus = i;
        }
        label_y = field.y + fh + sc(10, s);
    }

    int by = d.y + d.h - sc(38, s);
    if (gs.chpass_status[0] != '\0') {
        ui_text_centred(gs.chpass_status, d.x, d.w, by - sc(18, s), font, UI_ERROR);
    }
    int bw = (fw - sc(10, s)) / 2;
    if (ui_button(f, UiRect{x, by, bw, sc(26, s)}, "Update", 11, UPDATE_STYLE).clicked) press_update();
    if (ui_button(f, UiRect{x + bw + sc(10, s), by, bw, sc(26, s)}, "Cancel", 11, CANCEL_STYLE).clicked) {
        gs.chpass_open = false;
    }
    // ESC belongs to the dialog even while the world takes no keys; the menu beneath stays.
    if (IsKeyPressed(KEY_ESCAPE)) gs.chpass_open = false;
}
