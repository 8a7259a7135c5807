// The login screen. The form arrives with the interface work; until then the screen shows
// the logo and the state of the connection.
#include "ui/login.h"

#include <cstdio>  // snprintf

#include "core/game_state.h"
#include "ui/fonts.h"

namespace {

constexpr Color STATUS_COLOR = {150, 185, 215, 255};

void draw_centered(const char* text, float y, float size) {
    Vector2 extent = MeasureTextEx(g_font, text, size, 1.0f);
    DrawTextEx(g_font, text, Vector2{(GetScreenWidth() - extent.x) / 2.0f, y}, size, 1.0f, STATUS_COLOR);
}

}  // namespace

void login_form_keys() {}

void draw_login_screen() {
    float top = GetScreenHeight() * 0.18f;
    if (gs.logo.id != 0) {
        DrawTexture(gs.logo, (GetScreenWidth() - gs.logo.width) / 2, static_cast<int>(top), WHITE);
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s  %s", QUILLMERE_SERVICE_HOST,
                  gs.connected ? "ONLINE" : "OFFLINE - Reconnecting...");
    draw_centered(line, top + 300.0f, 20.0f);
}
