// Drawing of the ambient effects. It arrives with the rendering work.
#include "render/effects_draw.h"

void draw_self_trail() {}
void draw_particles() {}
void draw_stars(const Camera3D&) {}
void draw_screen_treatment() {}
void draw_flash_and_fade() {}
