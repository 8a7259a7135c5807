// The immediate-mode widgets every screen is built from, and the one rule that scales them.
#pragma once

#include <cstdint>
#include <raylib.h>  // Color, Vector2

// A rectangle in window pixels, origin top-left.
struct UiRect {
    int x, y, w, h;
};

// One screen's view of the frame: the scale read when it started drawing, the mouse read once
// before its first hit test, and whether its widgets take the mouse at all (not beneath an
// overlay).
struct UiFrame {
    float s;
    Vector2 mouse;
    bool input;
};

struct ButtonStyle {
    Color fill, hover, outline, label;
};

struct ButtonResult {
    bool hovered, clicked;
};

// Shared colours of the screens, by role.
constexpr Color UI_TITLE = {230, 230, 245, 255};
constexpr Color UI_HEADING = {215, 215, 225, 255};
constexpr Color UI_LABEL = {175, 175, 185, 255};
constexpr Color UI_FIELD_TEXT = {225, 225, 235, 255};
constexpr Color UI_PERCENT = {155, 155, 165, 255};
constexpr Color UI_SUBTITLE = {120, 120, 135, 255};
constexpr Color UI_HINT = {60, 60, 65, 255};
constexpr Color UI_ERROR = {200, 80, 80, 255};
constexpr Color UI_BADGE = {255, 215, 100, 255};
constexpr Color UI_OFFLINE_TEXT = {180, 80, 80, 255};
constexpr Color UI_SEPARATOR = {50, 50, 55, 255};
constexpr Color UI_VOLUME_FILL = {60, 100, 140, 255};
constexpr Color UI_SCALE_FILL = {100, 80, 140, 255};

constexpr float UI_SCALE_MIN = 0.75f;
constexpr float UI_SCALE_MAX = 2.0f;
constexpr const char* UI_OFFLINE = "OFFLINE - Reconnecting...";

// b·s: the base value times the scale, truncated toward zero. Each term on its own.
int sc(int base, float s);
// The one term written 2·s: (int)(s + s).
int sc2(float s);
// A base font size at the scale, as raylib wants it.
float font_at(int base, float s);

// The UI frame of a screen: scale and mouse read now.
UiFrame ui_frame(bool input);

// Inclusive on all four edges.
bool ui_inside(Vector2 m, UiRect r);
// A left press this frame inside r, for a screen that takes the mouse.
bool ui_pressed_in(const UiFrame& f, UiRect r);

int ui_text_width(const char* text, float font);  // measured with g_font, truncated
void ui_text(const char* text, int x, int y, float font, Color colour);
// Centred horizontally in the band x .. x + w.
void ui_text_centred(const char* text, int x, int w, int y, float font, Color colour);

void ui_dim(Color colour);
UiRect ui_panel(int w, int h, Color fill, Color outline);  // centred in the window

// state_fill, when given, replaces both fills (the pending Login button).
ButtonResult ui_button(const UiFrame& f, UiRect r, const char* label, int base_font,
                       const ButtonStyle& style, const Color* state_fill = nullptr);
// Returns true when pressed inside.
bool ui_text_field(const UiFrame& f, UiRect r, const char* text, bool focused, bool masked,
                   int offset_x, int offset_y, int base_font);
// Draws the slider and, while the button is down over the track, moves *value. Returns true
// when the value changed this frame.
bool ui_slider(const UiFrame& f, UiRect track, float* value, float lo, float hi, Color fill);
bool ui_close_button(const UiFrame& f, UiRect panel);
void ui_separator(UiRect panel, int pad, int y);
void ui_status_dot(bool connected, int cx, int cy, float s);

// The Volume and UI Scale rows shared by the options panel and the menu: each label, then
// its track 16·s below it; returns the UI Scale track's y. The volume is heard at once.
int ui_settings_sliders(const UiFrame& f, int x, int label_y, int track_w, int gap);

// Keyboard editing of the focused field, in update: typed characters through the filter up
// to max_len, then one BACKSPACE. letters_digits_only is the password filter.
void ui_edit_field(char* text, int32_t* len, int max_len, bool letters_digits_only);
