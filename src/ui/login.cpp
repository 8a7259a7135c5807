// The login screen: the breathing grid, the form with its buttons and message line, the
// connection-status line and the options panel. Mouse actions run while drawing; the keys
// are read in update.
#include "ui/login.h"

#include <cmath>    // sinf
#include <cstdio>   // snprintf
#include <cstring>  // memset, memcpy, strlen

#include "core/game_state.h"
#include "net/protocol.h"
#include "ui/browser.h"
#include "ui/widgets.h"

namespace {

// Grid lines every 40 pixels from the top-left corner; GRID's zero alpha is replaced for each line
// in draw_grid.
constexpr int GRID_STEP = 40;
constexpr Color GRID = {40, 40, 45, 0};  // alpha breathes per line
constexpr Color PANEL_FILL = {20, 20, 24, 240};
constexpr Color PANEL_OUTLINE = {50, 50, 55, 255};
constexpr Color OPTIONS_DIM = {0, 0, 0, 180};
constexpr Color OPTIONS_FILL = {25, 25, 30, 250};
constexpr Color OPTIONS_OUTLINE = {60, 60, 65, 255};
constexpr Color ONLINE_TEXT = {135, 135, 145, 255};
constexpr Color PENDING_FILL = {40, 60, 80, 255};

constexpr ButtonStyle LOGIN_STYLE = {{50, 80, 120, 255}, {60, 100, 140, 255}, {70, 110, 150, 255}, WHITE};
constexpr ButtonStyle REGISTER_STYLE = {{45, 60, 45, 255}, {60, 80, 60, 255}, {70, 90, 70, 255}, WHITE};
constexpr ButtonStyle OPTIONS_STYLE = {{40, 40, 45, 255}, {55, 55, 60, 255}, {65, 65, 70, 255},
                                       {215, 215, 225, 255}};
constexpr ButtonStyle QUIT_STYLE = {{70, 40, 40, 255}, {100, 50, 50, 255}, {110, 60, 60, 255},
                                    {200, 180, 180, 255}};

constexpr int MIN_USER = 3;
constexpr int MIN_PASS = 4;
constexpr float MESSAGE_STANDS = 3.0f;  // seconds at full strength, then two to fade

// The message fills the buffer from its start and the rest is zeroed.
void set_status(const char* text) {
    std::memset(gs.login_status, 0, sizeof gs.login_status);
    std::memcpy(gs.login_status, text, std::strlen(text));
    gs.login_status_age = 0.0f;
}

// The Login button's and ENTER's send; the form stays frozen until the service answers.
void send_form() {
    send_login(gs.login_user, gs.login_pass);
    gs.login_pending = true;
}

void draw_grid() {
    int w = GetScreenWidth();
    int h = GetScreenHeight();
    float t = static_cast<float>(GetTime());
    Color c = GRID;
    for (int x = 0; x < w; x += GRID_STEP) {
        // Alpha is 15 + int(5 sin(0.01 x + 0.5 t)), so between 10 and 20; the phase shifts with
        // position, so the brightness rolls across the lines as time runs. At x = 0 and t = 0 it
        // is 15.
        c.a = static_cast<unsigned char>(15 + static_cast<int>(5.0f * sinf(static_cast<float>(x) * 0.01f + t * 0.5f)));
        DrawLine(x, 0, x, h, c);
    }
    for (int y = 0; y < h; y += GRID_STEP) {
        c.a = static_cast<unsigned char>(15 + static_cast<int>(5.0f * sinf(static_cast<float>(y) * 0.01f + t * 0.5f)));
        DrawLine(0, y, w, y, c);
    }
}

// 255 for the first 3 seconds, then down by half of 255 each second: at age 4, k is 0.5 and alpha
// 127; from age 5 it is 0, though the text is still drawn while login_status is non-empty.
unsigned char message_alpha() {
    float age = gs.login_status_age;
    if (age <= MESSAGE_STANDS) return 255;
    float k = 1.0f - (age - MESSAGE_STANDS) * 0.5f;
    if (k < 0.0f) k = 0.0f;
    return static_cast<unsigned char>(static_cast<int>(255.0f * k));
}

void open_account_page() {
    char address[512];
    // The address is built from QUILLMERE_SERVICE_HOST and handed to open_in_browser; snprintf
    // cuts a host too long for the 512 bytes.
    std::snprintf(address, sizeof address, "https://%s/account", QUILLMERE_SERVICE_HOST);
    open_in_browser(address);
}

void draw_status_line(const UiFrame& f, UiRect panel) {
    // Online shows the service host, offline UI_OFFLINE; the text is centred in the panel and the
    // dot sits 12 scaled pixels left of its start.
    const char* text = gs.connected ? QUILLMERE_SERVICE_HOST : UI_OFFLINE;
    float font = font_at(10, f.s);
    int sy = panel.y + panel.h - sc(30, f.s);
    int tx = panel.x + (panel.w - ui_text_width(text, font)) / 2;
    ui_status_dot(gs.connected, tx - sc(12, f.s), sy + sc(5, f.s), f.s);
    ui_text(text, tx, sy, font, gs.connected ? ONLINE_TEXT : UI_OFFLINE_TEXT);
}

void draw_options_panel(const UiFrame& f) {
    // Dims the whole screen, then draws the panel whose close button clears gs.login_options_open;
    // the sliders span its width less 80 scaled pixels.
    ui_dim(OPTIONS_DIM);
    UiRect o = ui_panel(sc(320, f.s), sc(200, f.s), OPTIONS_FILL, OPTIONS_OUTLINE);
    ui_text_centred("OPTIONS", o.x, o.w, o.y + sc(20, f.s), font_at(16, f.s), UI_HEADING);
    if (ui_close_button(f, o)) gs.login_options_open = false;
    int x = o.x + sc(20, f.s);
    ui_settings_sliders(f, x, o.y + sc(55, f.s), o.w - sc(80, f.s), sc(35, f.s));
}

}  // namespace

void login_form_keys() {
    // TAB alternates the two fields, and only the focused one takes typing and BACKSPACE.
    if (IsKeyPressed(KEY_TAB)) gs.login_focus = (gs.login_focus + 1) % 2;
    if (gs.login_focus == 0) {
        ui_edit_field(gs.login_user, &gs.login_user_len, NAME_SIZE - 1, false);
    } else {
        ui_edit_field(gs.login_pass, &gs.login_pass_len, PASSWORD_SIZE - 1, true);
    }
    if (!IsKeyPressed(KEY_ENTER)) return;
    // ENTER checks in this order and shows only the first failing message: user length, password
    // length, connection.
    if (gs.login_user_len < MIN_USER) {
        set_status("Username must be at least 3 characters");
    } else if (gs.login_pass_len < MIN_PASS) {
        set_status("Password must be at least 4 characters");
    } else if (!gs.connected) {
        set_status("Not connected to server");
    } else {
        send_form();  // the message line keeps its text and age
    }
}

void draw_login_screen() {
    // The options panel, while open, takes the mouse from everything beneath it.
    UiFrame f = ui_frame(!gs.login_options_open);
    float s = f.s;
    draw_grid();

    UiRect p = ui_panel(sc(360, s), sc(440, s), PANEL_FILL, PANEL_OUTLINE);
    int pad = sc(25, s);
    int fw = p.w - 2 * pad;
    int fh = sc(32, s);
    int bh = sc(36, s);
    int g = sc(10, s);
    int bw = (fw - g) / 2;
    int left = p.x + pad;

    int y0 = p.y + pad;
    if (gs.logo.id != 0) {
        // The logo is scaled to sc(60, s) pixels high and centred: a 120-pixel-high logo with
        // sc(60, s) = 60 gets k = 0.5 and half its width.
        float k = static_cast<float>(sc(60, s)) / static_cast<float>(gs.logo.height);
        int lw = static_cast<int>(static_cast<float>(gs.logo.width) * k);
        DrawTextureEx(gs.logo, Vector2{static_cast<float>(p.x + (p.w - lw) / 2), static_cast<float>(y0)},
                      0.0f, k, WHITE);
    } else {
        ui_text_centred("QUILLMERE", p.x, p.w, y0, font_at(28, s), UI_TITLE);
    }
    // y1 advances the same 60 scaled pixels whether the logo or the title text was drawn.
    int y1 = y0 + sc(60, s);
    ui_text_centred("Enter the void", p.x, p.w, y1 + sc(5, s), font_at(11, s), UI_SUBTITLE);
    int y2 = y1 + sc(30, s);
    ui_separator(p, pad, y2);

    float label_font = font_at(12, s);
    int user_label_y = y2 + sc(20, s);
    ui_text("Username", left, user_label_y, label_font, UI_LABEL);
    UiRect user{left, user_label_y + sc(18, s), fw, fh};
    int off_x = sc(8, s);
    int off_y = sc(9, s);
    // When ui_text_field returns true the focus moves to that field, so TAB then continues from
    // it.
    if (ui_text_field(f, user, gs.login_user, gs.login_focus == 0, false, off_x, off_y, 12)) {
        gs.login_focus = 0;
    }
    int pass_label_y = user.y + fh + sc(15, s);
    ui_text("Password", left, pass_label_y, label_font, UI_LABEL);
    UiRect pass{left, pass_label_y + sc(18, s), fw, fh};
    if (ui_text_field(f, pass, gs.login_pass, gs.login_focus == 1, true, off_x, off_y, 12)) {
        gs.login_focus = 1;
    }

    int by = pass.y + fh + sc(20, s);
    bool pending = gs.login_pending;
    // While pending, the label reads "..." and PENDING_FILL is passed to replace the style's fill;
    // a click then sends nothing.
    ButtonResult login = ui_button(f, UiRect{left, by, bw, bh}, pending ? "..." : "Login", 12,
                                   LOGIN_STYLE, pending ? &PENDING_FILL : nullptr);
    // A click repeats ENTER's checks but shows no message when one fails; it simply does nothing.
    if (login.clicked && !pending && gs.login_user_len >= MIN_USER &&
        gs.login_pass_len >= MIN_PASS && gs.connected) {
        send_form();
    }
    if (ui_button(f, UiRect{left + bw + g, by, bw, bh}, "Register", 12, REGISTER_STYLE).clicked) {
        open_account_page();
    }

    int my = by + bh + sc(15, s);
    // Drawn whenever the buffer holds text, in UI_ERROR with message_alpha's fading alpha.
    if (gs.login_status[0] != '\0') {
        Color c = UI_ERROR;
        c.a = message_alpha();
        ui_text_centred(gs.login_status, p.x, p.w, my, label_font, c);
    }
    int row2 = my + sc(25, s);
    if (ui_button(f, UiRect{left, row2, bw, bh}, "Options", 12, OPTIONS_STYLE).clicked) {
        gs.login_options_open = true;
    }
    if (ui_button(f, UiRect{left + bw + g, row2, bw, bh}, "Quit", 12, QUIT_STYLE).clicked) {
        gs.quit_requested = true;
    }

    draw_status_line(f, p);
    ui_text_centred("Press TAB to switch fields, ENTER to login", 0, GetScreenWidth(),
                    GetScreenHeight() - sc(25, s), font_at(9, s), UI_HINT);

    // Drawn last, with a frame of its own that accepts input, so the panel alone answers the mouse
    // while the form beneath was given none.
    if (gs.login_options_open) draw_options_panel(UiFrame{s, f.mouse, true});
}
