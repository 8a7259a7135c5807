// The widget family: how each kind draws, hit-tests and reacts, sized by the scale rule.
#include "ui/widgets.h"

#include <cstdio>   // snprintf

#include "audio/drone.h"
#include "core/game_state.h"
#include "ui/fonts.h"

namespace {

constexpr Color FIELD_FILL = {30, 30, 35, 255};
constexpr Color FIELD_FILL_FOCUSED = {40, 40, 45, 255};
constexpr Color FIELD_OUTLINE = {60, 60, 65, 255};
constexpr Color FIELD_OUTLINE_FOCUSED = {80, 120, 160, 255};
constexpr Color TRACK_FILL = {30, 30, 35, 255};
constexpr Color TRACK_OUTLINE = {50, 50, 55, 255};
constexpr Color CLOSE_FILL = {45, 45, 50, 255};
constexpr Color CLOSE_HOVER = {150, 60, 60, 255};
constexpr Color CLOSE_OUTLINE = {70, 70, 75, 255};
constexpr Color CLOSE_CROSS = {150, 150, 155, 255};
constexpr Color DOT_ONLINE = {50, 150, 50, 255};
constexpr Color DOT_OFFLINE = {180, 50, 50, 255};
// Measuring and drawing use the same spacing, so a width from ui_text_width matches what ui_text
// puts on screen.
constexpr float TEXT_SPACING = 1.0f;

constexpr int PLAIN_FIELD_TEXT = 26;                // a 23-character name, the caret, the NUL
constexpr int MASKED_FIELD_TEXT = PASSWORD_SIZE + 1;  // 31 stars, the caret, the NUL

}  // namespace

// Each call truncates on its own, so sums of terms can differ from one scaled sum: at s = 1.5,
// sc(5, s) + sc(5, s) is 7 + 7 = 14, while sc(10, s) is 15.
int sc(int base, float s) { return static_cast<int>(static_cast<float>(base) * s); }

// At s = 0.75 this gives (int)1.5 = 1.
int sc2(float s) { return static_cast<int>(s + s); }

float font_at(int base, float s) { return static_cast<float>(sc(base, s)); }

UiFrame ui_frame(bool input) { return UiFrame{gs.ui_scale, GetMousePosition(), input}; }

// Because both edges count, two rectangles that share an edge both claim a point on it.
bool ui_inside(Vector2 m, UiRect r) {
    return m.x >= static_cast<float>(r.x) && m.x <= static_cast<float>(r.x + r.w) &&
           m.y >= static_cast<float>(r.y) && m.y <= static_cast<float>(r.y + r.h);
}

bool ui_pressed_in(const UiFrame& f, UiRect r) {
    return f.input && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && ui_inside(f.mouse, r);
}

int ui_text_width(const char* text, float font) {
    return static_cast<int>(MeasureTextEx(g_font, text, font, TEXT_SPACING).x);
}

void ui_text(const char* text, int x, int y, float font, Color colour) {
    DrawTextEx(g_font, text, Vector2{static_cast<float>(x), static_cast<float>(y)}, font,
               TEXT_SPACING, colour);
}

// Integer halving; a text wider than w starts left of x.
void ui_text_centred(const char* text, int x, int w, int y, float font, Color colour) {
    ui_text(text, x + (w - ui_text_width(text, font)) / 2, y, font, colour);
}

void ui_dim(Color colour) { DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), colour); }

UiRect ui_panel(int w, int h, Color fill, Color outline) {
    // An odd leftover pixel goes to the right and bottom.
    UiRect r{(GetScreenWidth() - w) / 2, (GetScreenHeight() - h) / 2, w, h};
    DrawRectangle(r.x, r.y, r.w, r.h, fill);
    DrawRectangleLines(r.x, r.y, r.w, r.h, outline);
    return r;
}

ButtonResult ui_button(const UiFrame& f, UiRect r, const char* label, int base_font,
                       const ButtonStyle& style, const Color* state_fill) {
    // Without f.input there is no hover and so no click, which is how an overlay blocks the
    // widgets beneath it.
    bool hovered = f.input && ui_inside(f.mouse, r);
    // state_fill also hides the hover colour, but the click is still reported.
    Color fill = state_fill != nullptr ? *state_fill : hovered ? style.hover : style.fill;
    DrawRectangle(r.x, r.y, r.w, r.h, fill);
    DrawRectangleLines(r.x, r.y, r.w, r.h, style.outline);
    // Centred on the integer font size, not on a measured height.
    int font = sc(base_font, f.s);
    // At s = 1 with base 11 in a 24-high button, the label sits 6 pixels below the top.
    ui_text_centred(label, r.x, r.w, r.y + (r.h - font) / 2, static_cast<float>(font), style.label);
    return ButtonResult{hovered, hovered && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)};
}

bool ui_text_field(const UiFrame& f, UiRect r, const char* text, bool focused, bool masked,
                   int offset_x, int offset_y, int base_font) {
    DrawRectangle(r.x, r.y, r.w, r.h, focused ? FIELD_FILL_FOCUSED : FIELD_FILL);
    DrawRectangleLines(r.x, r.y, r.w, r.h, focused ? FIELD_OUTLINE_FOCUSED : FIELD_OUTLINE);
    if (masked) {
        char shown[MASKED_FIELD_TEXT];
        int n = 0;
        // At most MASKED_FIELD_TEXT - 2 stars, leaving room for the caret and the NUL, so a longer
        // text shows no more stars.
        for (const char* c = text; *c != '\0' && n < MASKED_FIELD_TEXT - 2; c++) shown[n++] = '*';
        if (focused) shown[n++] = '_';
        shown[n] = '\0';
        ui_text(shown, r.x + offset_x, r.y + offset_y, font_at(base_font, f.s), UI_FIELD_TEXT);
    } else {
        char shown[PLAIN_FIELD_TEXT];
        // snprintf cuts anything past 25 characters, caret included, and always terminates.
        std::snprintf(shown, sizeof shown, focused ? "%s_" : "%s", text);
        ui_text(shown, r.x + offset_x, r.y + offset_y, font_at(base_font, f.s), UI_FIELD_TEXT);
    }
    // The press is reported whether or not the field is focused; the caller decides focus.
    return ui_pressed_in(f, r);
}

bool ui_slider(const UiFrame& f, UiRect track, float* value, float lo, float hi, Color fill) {
    float t = (*value - lo) / (hi - lo);
    DrawRectangle(track.x, track.y, track.w, track.h, TRACK_FILL);
    DrawRectangle(track.x, track.y, static_cast<int>(t * static_cast<float>(track.w)), track.h, fill);
    DrawRectangleLines(track.x, track.y, track.w, track.h, TRACK_OUTLINE);
    char percent[16];
    // The label is 100 times the raw value, not the track share: a UI scale of 2.0 reads 200%.
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(100.0f * *value));
    ui_text(percent, track.x + track.w + sc(8, f.s), track.y + sc(2, f.s), font_at(11, f.s),
            UI_PERCENT);

    // No capture: the value follows only while the cursor is over the track.
    if (!f.input || !IsMouseButtonDown(MOUSE_BUTTON_LEFT) || !ui_inside(f.mouse, track)) return false;
    // With track x = 100, w = 200 and the mouse at 150, nt is 0.25: volume 0.25, or scale 0.75 +
    // 0.25 × 1.25 = 1.0625.
    float nt = (f.mouse.x - static_cast<float>(track.x)) / static_cast<float>(track.w);
    if (nt < 0.0f) nt = 0.0f;
    if (nt > 1.0f) nt = 1.0f;
    float next = lo + nt * (hi - lo);
    // Holding still over the track reports no change, so callers act only on real moves.
    bool changed = next != *value;
    *value = next;
    return changed;
}

bool ui_close_button(const UiFrame& f, UiRect panel) {
    int side = sc(24, f.s);
    // The square sits 8·s in from the panel's top-right corner.
    int x = panel.x + panel.w - side - sc(8, f.s);
    int y = panel.y + sc(8, f.s);
    UiRect r{x, y, side, side};
    bool hovered = f.input && ui_inside(f.mouse, r);
    DrawRectangle(x, y, side, side, hovered ? CLOSE_HOVER : CLOSE_FILL);
    DrawRectangleLines(x, y, side, side, CLOSE_OUTLINE);
    int i = sc(6, f.s);
    Color cross = hovered ? WHITE : CLOSE_CROSS;
    DrawLine(x + i, y + i, x + side - i, y + side - i, cross);
    DrawLine(x + side - i, y + i, x + i, y + side - i, cross);
    return hovered && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
}

void ui_separator(UiRect panel, int pad, int y) {
    DrawLine(panel.x + pad, y, panel.x + panel.w - pad, y, UI_SEPARATOR);
}

void ui_status_dot(bool connected, int cx, int cy, float s) {
    // Radius is 4·s, centred on (cx, cy).
    DrawCircle(cx, cy, static_cast<float>(sc(4, s)), connected ? DOT_ONLINE : DOT_OFFLINE);
}

int ui_settings_sliders(const UiFrame& f, int x, int label_y, int track_w, int gap) {
    float font = font_at(11, f.s);
    int track_h = sc(18, f.s);
    ui_text("Volume", x, label_y, font, UI_LABEL);
    // Each track is 16·s below its label; gap separates a track's top from the next label.
    int volume_y = label_y + sc(16, f.s);
    if (ui_slider(f, UiRect{x, volume_y, track_w, track_h}, &gs.volume, 0.0f, 1.0f, UI_VOLUME_FILL)) {
        SetAudioStreamVolume(g_ambient_stream, gs.volume);  // heard at once
    }
    int scale_label_y = volume_y + gap;
    ui_text("UI Scale", x, scale_label_y, font, UI_LABEL);
    int scale_y = scale_label_y + sc(16, f.s);
    // The new scale is read by the next frame's screens; this one keeps f.s.
    ui_slider(f, UiRect{x, scale_y, track_w, track_h}, &gs.ui_scale, UI_SCALE_MIN, UI_SCALE_MAX,
              UI_SCALE_FILL);
    // The caller lays out its next separator from this y.
    return scale_y;
}

void ui_edit_field(char* text, int32_t* len, int max_len, bool letters_digits_only) {
    // The whole character queue is drained each call, so characters typed past the limit are
    // dropped rather than kept for later.
    for (int c = GetCharPressed(); c > 0; c = GetCharPressed()) {
        // Only printable ASCII passes, so control and non-ASCII codepoints never reach text.
        if (c < 32 || c > 126) continue;
        if (letters_digits_only) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (!ok) continue;
        }
        // text must hold max_len + 1 bytes; the NUL follows each kept character.
        if (*len >= max_len) continue;
        text[*len] = static_cast<char>(c);
        *len += 1;
        text[*len] = '\0';
    }
    // BACKSPACE runs after the typing, so typing and a BACKSPACE in one frame remove the last
    // typed character.
    if (IsKeyPressed(KEY_BACKSPACE) && *len > 0) {
        *len -= 1;
        text[*len] = '\0';
    }
}
