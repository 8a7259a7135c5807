// One frame of drawing: the login screen, or the world with its overlays. The world frame
// arrives with the rendering work; until then the world state shows the empty background.
#include "render/frame.h"

#include "core/game_state.h"
#include "ui/login.h"

float g_breath_time;

void draw() {
    BeginDrawing();
    ClearBackground(Color{12, 12, 14, 255});
    if (gs.local.in_world == 0) draw_login_screen();
    EndDrawing();
}
