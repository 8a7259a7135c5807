// One frame of drawing: the login screen, or the world with its overlays.
#pragma once

extern float g_breath_time;  // clock of the view's slow sway, seconds

void draw();
