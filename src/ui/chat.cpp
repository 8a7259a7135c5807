// The chat: the log of the last 20 lines, the line the user types with its commands, and the
// box in its full form (world) and its reduced form (under the open menu).
#include "ui/chat.h"

#include <cstdio>   // snprintf
#include <cstring>  // memmove, strcmp, strncmp
#include <ctime>    // time, localtime_r

#include "core/game_state.h"
#include "net/protocol.h"
#include "ui/widgets.h"

namespace {

// Caps both the array draw_full_log fills and the count build_display_lines stops at; lines past
// it, the oldest, are never built and so cannot be scrolled to.
constexpr int MAX_DISPLAY_LINES = 199;
constexpr int MAX_PIECES = 10;  // a longer message shows its first ten lines
// The height factor stays in [0.5, 2.0]; size_buttons clamps after each 0.25 step, so a value off
// that grid still ends exactly on a bound.
constexpr float CHAT_SCALE_MIN = 0.5f;
constexpr float CHAT_SCALE_MAX = 2.0f;
constexpr float CHAT_SCALE_STEP = 0.25f;
constexpr float FADE_AFTER = 30.0f;   // seconds at full strength
constexpr float FADE_OVER = 10.0f;    // seconds to the floor
constexpr int ALPHA_FULL = 200;
constexpr int ALPHA_FLOOR = 50;

constexpr Color GROW_FILL = {30, 35, 30, 150};
constexpr Color GROW_HOVER = {50, 70, 50, 200};
constexpr Color SHRINK_FILL = {35, 30, 30, 150};
constexpr Color SHRINK_HOVER = {70, 50, 50, 200};
constexpr Color GLYPH = {120, 120, 130, 200};
constexpr Color SEPARATOR = {40, 40, 45, 255};
constexpr Color SYSTEM = {100, 180, 100, 255};
constexpr Color ERROR = {200, 100, 100, 255};
constexpr Color NAME = {210, 210, 225, 255};
constexpr Color SUPPORTER = {255, 215, 100, 255};
constexpr Color TEXT = {170, 170, 180, 255};
constexpr Color TIME = {70, 70, 75, 255};

// The box's geometry in this frame: every product with the scale truncated on its own.
struct Box {
    float s;
    int m, w, h, x0, y0, b, xr, bs, p, xt, l;
    float log_font, input_font;
};

// Anchors the box to the bottom-left corner, m pixels in from the left and up from the bottom, and
// reads the screen height every frame so a resized window moves it. Only the height follows
// gs.chat_scale: if sc(140, s) is 140 and the scale is 0.75, h is 105.
Box box_geometry() {
    float s = gs.ui_scale;
    Box k{};
    k.s = s;
    k.m = sc(15, s);
    k.w = sc(320, s);
    k.h = static_cast<int>(static_cast<float>(sc(140, s)) * gs.chat_scale);
    k.x0 = k.m;
    k.y0 = GetScreenHeight() - k.h - k.m;
    // b is the bottom edge and xr the right edge; the log, the separator and the input line are
    // all placed upward from b.
    k.b = k.y0 + k.h;
    k.xr = k.m + k.w;
    k.bs = sc(16, s);
    k.p = sc(4, s);
    k.xt = k.m + sc(8, s);
    k.l = sc(13, s);
    k.log_font = font_at(10, s);
    k.input_font = font_at(11, s);
    return k;
}

// One line of the full box: a piece of a message's text.
struct DisplayLine {
    // message indexes gs.chat_log; start and length pick bytes of that message's text; first marks
    // the piece at offset 0, the only one drawn with time and name.
    int16_t message;
    int16_t start, length;
    bool first;
};

Color with_alpha(Color c, unsigned char a) {
    c.a = a;
    return c;
}

// Full strength up to FADE_AFTER, then a line falling from 200 toward 0 over FADE_OVER seconds,
// held at the floor. Age 35 gives (1 - 5/10) * 200 = 100; from age 37.5 on the line is at or below
// 50, so 50 is returned.
unsigned char fade_alpha(float age) {
    if (age <= FADE_AFTER) return ALPHA_FULL;
    int a = static_cast<int>((1.0f - (age - FADE_AFTER) / FADE_OVER) * static_cast<float>(ALPHA_FULL));
    return static_cast<unsigned char>(a > ALPHA_FLOOR ? a : ALPHA_FLOOR);
}

// Only the exact sender names "[System]" and "[Error]" get their own colour, used for both name
// and text; any other sender has TEXT and, when FLAG_SUPPORTER is set, the SUPPORTER name colour.
void sender_colours(const ChatMessage& msg, Color* name, Color* text) {
    if (std::strcmp(msg.name, "[System]") == 0) {
        *name = *text = SYSTEM;
    } else if (std::strcmp(msg.name, "[Error]") == 0) {
        *name = *text = ERROR;
    } else {
        *name = (msg.flags & FLAG_SUPPORTER) ? SUPPORTER : NAME;
        *text = TEXT;
    }
}

// ui_text_width measures a terminated string, so the piece is first copied out with "%.*s".
int piece_width(const char* text, int start, int length, float font) {
    char piece[CHAT_TEXT_SIZE];
    std::snprintf(piece, sizeof piece, "%.*s", length, text + start);
    return ui_text_width(piece, font);
}

// Time, then " name: ", in the message's colours; returns the x where the text may start.
int draw_sender(const Box& k, const ChatMessage& msg, int y, unsigned char alpha, Color name_colour) {
    // The returned x is the time's width plus the name part's width past xt, so text drawn there
    // follows the colon and space directly.
    int time_w = ui_text_width(msg.time, k.log_font);
    ui_text(msg.time, k.xt, y, k.log_font, with_alpha(TIME, alpha));
    // A name too long for these 28 bytes is cut by snprintf.
    char name_part[28];
    std::snprintf(name_part, sizeof name_part, " %s: ", msg.name);
    ui_text(name_part, k.xt + time_w, y, k.log_font, with_alpha(name_colour, alpha));
    return k.xt + time_w + ui_text_width(name_part, k.log_font);
}

// Newest message first, last piece first: display line 0 is the bottom of the box.
int build_display_lines(const Box& k, DisplayLine* lines) {
    int count = 0;
    for (int i = gs.chat_count - 1; i >= 0 && count < MAX_DISPLAY_LINES; i--) {
        const ChatMessage& msg = gs.chat_log[i];
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%s %s:", msg.time, msg.name);
        // The text wraps in the width left after the size-button column, the measured "time name:"
        // prefix and one padding step, so a longer name leaves less room.
        int wrap = (k.w - k.bs) - ui_text_width(prefix, k.log_font) - k.p;

        DisplayLine pieces[MAX_PIECES];
        int n = 0;
        int total = static_cast<int>(std::strlen(msg.text));
        // An empty message still gets one empty first piece, so its time and name are drawn.
        if (total == 0) pieces[n++] = DisplayLine{static_cast<int16_t>(i), 0, 0, true};
        // Greedy cuts between any two characters: each piece as long as fits, at least one.
        for (int pos = 0; pos < total && n < MAX_PIECES;) {
            // Because even a character wider than wrap forms a piece, pos always advances. With 25
            // characters of which 10 fit per line, the pieces start at 0, 10 and 20 with lengths
            // 10, 10 and 5; text past the tenth piece is dropped.
            int len = 1;
            while (pos + len < total && piece_width(msg.text, pos, len + 1, k.log_font) <= wrap) len++;
            pieces[n++] = DisplayLine{static_cast<int16_t>(i), static_cast<int16_t>(pos),
                                      static_cast<int16_t>(len), pos == 0};
            pos += len;
        }
        // Copied in reverse so the last piece sits lowest; when the count cap is reached
        // mid-message, only that message's lower pieces are kept.
        for (int j = n - 1; j >= 0 && count < MAX_DISPLAY_LINES; j--) lines[count++] = pieces[j];
    }
    return count;
}

// The two size buttons at the top right; a press changes the height from the next frame.
void size_buttons(const Box& k, const UiFrame& f) {
    // The grow button is the rightmost, drawn as a plus; shrink sits one button and one padding to
    // its left, drawn as a minus.
    int y = k.y0 + sc(3, k.s);
    struct SizeButton {
        int x;
        Color fill, hover;
        bool grow;
    };
    const SizeButton buttons[2] = {
        {k.xr - k.bs - k.p, GROW_FILL, GROW_HOVER, true},
        {k.xr - 2 * k.bs - 2 * k.p, SHRINK_FILL, SHRINK_HOVER, false},
    };
    for (const SizeButton& sb : buttons) {
        UiRect r{sb.x, y, k.bs, k.bs};
        // hovered is false whenever f.input is false, so a blocked frame draws both buttons
        // unhovered and ignores their clicks.
        bool hovered = f.input && ui_inside(f.mouse, r);
        DrawRectangle(r.x, r.y, r.w, r.h, hovered ? sb.hover : sb.fill);
        int cy = y + k.bs / 2;
        DrawLine(sb.x + k.p, cy, sb.x + k.bs - k.p, cy, GLYPH);
        if (sb.grow) {
            int cx = sb.x + k.bs / 2;
            DrawLine(cx, y + k.p, cx, y + k.bs - k.p, GLYPH);
        }
        if (!hovered || !IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) continue;
        if (sb.grow && gs.chat_scale < CHAT_SCALE_MAX) {
            gs.chat_scale += CHAT_SCALE_STEP;
            // The clamp covers a scale off the 0.25 grid: 1.9 + 0.25 would be 2.15 and becomes
            // 2.0.
            if (gs.chat_scale > CHAT_SCALE_MAX) gs.chat_scale = CHAT_SCALE_MAX;
        } else if (!sb.grow && gs.chat_scale > CHAT_SCALE_MIN) {
            gs.chat_scale -= CHAT_SCALE_STEP;
            if (gs.chat_scale < CHAT_SCALE_MIN) gs.chat_scale = CHAT_SCALE_MIN;
        }
    }
}

// gs.chat_scroll counts steps up from the newest line, so a positive move shows older lines. The
// sum is truncated toward zero and held at 0 below; a move under one step, such as 0.5 from 0,
// changes nothing. The upper bound is applied later by the draw functions.
void wheel(const Box& k, const UiFrame& f, bool anywhere) {
    if (!f.input) return;
    float w = GetMouseWheelMove();
    if (w == 0.0f) return;
    if (!anywhere && !ui_inside(f.mouse, UiRect{k.x0, k.y0, k.w, k.h})) return;
    int next = static_cast<int>(static_cast<float>(gs.chat_scroll) + w);
    gs.chat_scroll = next > 0 ? next : 0;
}

void draw_full_log(const Box& k) {
    DisplayLine lines[MAX_DISPLAY_LINES];
    int count = build_display_lines(k, lines);
    // Whole lines that fit between the top padding and the area kept for the separator and input:
    // a span of 100 pixels with l = 13 fits 7.
    int visible = (k.b - sc(26, k.s) - (k.y0 + k.p)) / k.l;
    int most = count - visible > 0 ? count - visible : 0;
    // Clamped and written back, so scrolling stops once the oldest built line reaches the top;
    // with 30 lines and 7 visible the most is 23.
    if (gs.chat_scroll > most) gs.chat_scroll = most;

    // Lines go upward from just above that reserved area, starting with display line
    // gs.chat_scroll, until the next would cross the top padding.
    int y = k.b - sc(26, k.s) - k.l;
    for (int i = gs.chat_scroll; i < count && y >= k.y0 + k.p; i++, y -= k.l) {
        const DisplayLine& line = lines[i];
        const ChatMessage& msg = gs.chat_log[line.message];
        unsigned char alpha = fade_alpha(msg.age);
        Color name_colour, text_colour;
        sender_colours(msg, &name_colour, &text_colour);
        // Following pieces line up under the first piece's text.
        char name_part[28];
        std::snprintf(name_part, sizeof name_part, " %s: ", msg.name);
        // Computed for every piece from its own message's time and name widths plus sc(2), whether
        // or not the sender is drawn on that line.
        int text_x = k.xt + ui_text_width(msg.time, k.log_font) +
                     ui_text_width(name_part, k.log_font) + sc(2, k.s);
        if (line.first) draw_sender(k, msg, y, alpha, name_colour);
        char piece[CHAT_TEXT_SIZE];
        std::snprintf(piece, sizeof piece, "%.*s", static_cast<int>(line.length), msg.text + line.start);
        ui_text(piece, text_x, y, k.log_font, with_alpha(text_colour, alpha));
    }

    // Right-aligned in the reserved area below the log, showing how many lines the view is raised.
    if (gs.chat_scroll > 0) {
        char hint[32];
        std::snprintf(hint, sizeof hint, "^ scroll up (%d)", gs.chat_scroll);
        int x = k.xr - sc(8, k.s) - ui_text_width(hint, k.log_font);
        ui_text(hint, x, k.b - sc(26, k.s) + sc(2, k.s), k.log_font, GLYPH);
    }
}

// The typed line keeps its end and the cursor in view: leading characters give way.
void draw_input_line(const Box& k) {
    int y = k.b - sc(17, k.s);
    if (!gs.chat_input_active) {
        ui_text("> Enter to chat", k.xt, y, k.input_font, Color{50, 50, 55, 255});
        return;
    }
    char shown[104];
    const char* rest = gs.chat_input;
    std::snprintf(shown, sizeof shown, "> %s_", rest);
    // Leading characters go one at a time until "> rest_" fits in the width left of the button
    // column; an empty rest ends the loop even if "> _" alone is too wide.
    while (ui_text_width(shown, k.input_font) > k.w - k.bs && *rest != '\0') {
        rest++;
        std::snprintf(shown, sizeof shown, "> %s_", rest);
    }
    ui_text(shown, k.xt, y, k.input_font, WHITE);
}

void draw_reduced_log(const Box& k) {
    if (gs.chat_count == 0) return;
    // Counted in messages here; a value past the oldest draws as the oldest.
    int shown = gs.chat_scroll < gs.chat_count - 1 ? gs.chat_scroll : gs.chat_count - 1;
    int y = k.b - sc(26, k.s) - k.l;
    // One unwrapped line per message, newest at the bottom, stopping at the top padding.
    for (int i = gs.chat_count - 1 - shown; i >= 0 && y >= k.y0 + k.p; i--, y -= k.l) {
        const ChatMessage& msg = gs.chat_log[i];
        unsigned char alpha = fade_alpha(msg.age);
        Color name_colour, text_colour;
        sender_colours(msg, &name_colour, &text_colour);
        int x = draw_sender(k, msg, y, alpha, name_colour);
        int room = k.xr - sc(8, k.s) - x;
        // room is at least 20 pixels whatever the width of the sender.
        if (room < 20) room = 20;
        char text[CHAT_TEXT_SIZE];
        // The copy is then cut from its end one character at a time until it fits room, keeping at
        // least one character.
        int len = std::snprintf(text, sizeof text, "%s", msg.text);
        while (len > 1 && ui_text_width(text, k.log_font) > room) text[--len] = '\0';
        ui_text(text, x, y, k.log_font, with_alpha(text_colour, alpha));
    }
}

// ENTER on a non-empty line: a message, or one of the four commands.
void act_on_line(const char* text) {
    // A line not starting with '/' is sent and also added to the local log; a '/' line never
    // reaches the chat, and unknown commands are dropped silently.
    if (text[0] != '/') {
        send_chat(text);  // only while connected
        add_chat_message(gs.local.id, gs.local.name, text, gs.local.flags);  // shown either way
    } else if (std::strncmp(text, "/name ", 6) == 0) {
        const char* name = text + 6;
        while (*name == ' ') name++;
        if (*name != '\0' && gs.connected) send_rename(name);
    } else if (std::strcmp(text, "/quit") == 0 || std::strcmp(text, "/exit") == 0) {
        gs.quit_requested = true;
    } else if (std::strcmp(text, "/logout") == 0) {
        if (gs.connected) send_logout();
    }
}

// Empties and closes the line, then calls DisableCursor, which in raylib hides and locks the mouse
// cursor again.
void close_line() {
    gs.chat_input_len = 0;
    gs.chat_input[0] = '\0';
    gs.chat_input_active = false;
    DisableCursor();
}

}  // namespace

// When the log is full, memmove shifts every message down one slot, dropping index 0, and the new
// one goes into the last slot; otherwise it goes at chat_count. Name and text are copied with
// snprintf, so over-long ones are cut to their buffers.
void add_chat_message(int32_t sender_id, const char* name, const char* text, uint8_t flags) {
    int slot = gs.chat_count;
    if (gs.chat_count == MAX_CHAT_LINES) {
        std::memmove(&gs.chat_log[0], &gs.chat_log[1], sizeof(ChatMessage) * (MAX_CHAT_LINES - 1));
        slot = MAX_CHAT_LINES - 1;
    } else {
        gs.chat_count += 1;
    }
    ChatMessage& m = gs.chat_log[slot];
    m.sender_id = sender_id;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.text, sizeof m.text, "%s", text);
    m.age = 0.0f;
    m.flags = flags;
    // Any arriving message jumps both box forms back to the newest line.
    gs.chat_scroll = 0;

    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX reentrant form; % 100 bounds each field to two digits, so
    // "%02d:%02d" writes at most five characters.
    localtime_r(&now, &local);
    std::snprintf(m.time, sizeof m.time, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
}

void chat_input_keys() {
    for (int c = GetCharPressed(); c > 0; c = GetCharPressed()) {
        // Only printable ASCII 32..126 is taken; input stops at CHAT_TEXT_SIZE - 1 characters so
        // the terminating zero always fits, and further characters are read and discarded.
        if (c < 32 || c > 126 || gs.chat_input_len > CHAT_TEXT_SIZE - 2) continue;
        gs.chat_input[gs.chat_input_len++] = static_cast<char>(c);
        gs.chat_input[gs.chat_input_len] = '\0';
    }
    // IsKeyPressed fires once per press, so holding BACKSPACE removes one character.
    if (IsKeyPressed(KEY_BACKSPACE) && gs.chat_input_len > 0) {
        gs.chat_input[--gs.chat_input_len] = '\0';
    }
    // ENTER is checked before ESC; either closes the line, but only ENTER with text acts on it.
    if (IsKeyPressed(KEY_ENTER)) {
        if (gs.chat_input_len > 0) act_on_line(gs.chat_input);
        close_line();
    } else if (IsKeyPressed(KEY_ESCAPE)) {
        close_line();
    }
}

void draw_chat_box(bool reduced) {
    Box k = box_geometry();
    // Nothing beneath the change-password dialog takes the mouse.
    UiFrame f = ui_frame(!gs.chpass_open);
    // The reduced form uses a more opaque fill and a lighter outline.
    if (reduced) {
        DrawRectangle(k.x0, k.y0, k.w, k.h, Color{15, 15, 18, 220});
        DrawRectangleLines(k.x0, k.y0, k.w, k.h, Color{45, 45, 50, 255});
    } else {
        DrawRectangle(k.x0, k.y0, k.w, k.h, Color{15, 15, 18, 180});
        DrawRectangleLines(k.x0, k.y0, k.w, k.h, Color{35, 35, 40, 255});
    }
    size_buttons(k, f);
    // With the line open the wheel scrolls wherever the mouse is.
    wheel(k, f, !reduced && gs.chat_input_active);
    if (reduced) {
        draw_reduced_log(k);
    } else {
        draw_full_log(k);
    }
    // The separator lies between the log, which ends at b - sc(26), and the input text at b -
    // sc(17).
    int sep_y = k.b - sc(22, k.s);
    DrawLine(k.xt, sep_y, k.xr - sc(8, k.s), sep_y, SEPARATOR);
    // The reduced box shows only the prompt, never the typed line, even while gs.chat_input_active
    // is set.
    if (reduced) {
        ui_text("> Enter to chat", k.xt, k.b - sc(17, k.s), k.input_font, Color{60, 60, 65, 255});
    } else {
        draw_input_line(k);
    }
}
